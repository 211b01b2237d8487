// The line splitter: whatever the stream and however it is segmented, the
// pieces put back together give the stream, no piece is longer than the limit,
// and with a one-byte terminator the pieces do not depend on the segmentation.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "framework/net/line_splitter.h"

namespace {

using Pieces = std::vector<std::pair<std::string, bool>>;

Pieces Split(size_t max_length, const std::string& terminator, const std::vector<std::string>& chunks) {
  framework::net::LineSplitter splitter(max_length);
  splitter.SetTerminator(terminator);
  Pieces pieces;
  const framework::net::LineSplitter::Sink sink = [&](std::string_view text, bool eol) {
    pieces.emplace_back(text, eol);
  };
  for (const std::string& chunk : chunks) {
    splitter.Feed(chunk, sink);
    if (splitter.Buffered() >= max_length) std::abort();  // must have been cut
  }
  splitter.Flush(sink);
  if (splitter.Buffered() != 0) std::abort();
  return pieces;
}

void CheckWhole(const Pieces& pieces, size_t max_length, const std::string& terminator, const std::string& stream) {
  std::string joined;
  for (const auto& [text, eol] : pieces) {
    if (text.size() > max_length) std::abort();
    if (eol && (terminator.empty() || text.size() >= max_length)) std::abort();
    if (eol && text.find(terminator) != std::string::npos) std::abort();
    joined += text;
    if (eol) joined += terminator;
  }
  if (joined != stream) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const size_t max_length = input.ConsumeIntegralInRange<size_t>(1, 40);
  const std::string terminator = input.ConsumeRandomLengthString(3);
  std::vector<std::string> chunks;
  std::string stream;
  while (input.remaining_bytes() > 0) {
    chunks.push_back(input.ConsumeRandomLengthString(64));
    stream += chunks.back();
  }
  std::vector<std::string> single_bytes;
  for (char c : stream) single_bytes.emplace_back(1, c);

  const Pieces as_sent = Split(max_length, terminator, chunks);
  CheckWhole(as_sent, max_length, terminator, stream);
  const Pieces byte_by_byte = Split(max_length, terminator, single_bytes);
  CheckWhole(byte_by_byte, max_length, terminator, stream);
  if (terminator.size() == 1) {
    if (as_sent != byte_by_byte || as_sent != Split(max_length, terminator, {stream})) std::abort();
  }
  return 0;
}
