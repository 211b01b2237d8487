#pragma once
// What the two socket backends do alike over their systems' resolvers:
// getaddrinfo's addrinfo on POSIX and GetAddrInfoW's ADDRINFOW on Windows have
// the same fields, and are asked and read the same way.
#include <memory>
#include <vector>

#include "platform/socket.h"

namespace platform::net {

// The question: stream sockets of any family, the port given as a number.
template <typename Info>
Info ResolverHints(int any_family, int stream, int flags) {
  Info hints = {};
  hints.ai_family = any_family;
  hints.ai_socktype = stream;
  hints.ai_flags = flags;
  return hints;
}

// The addresses of an answer, which `free_list` gives back.
template <typename Info, typename Free>
std::vector<Address> AddressesOf(Info* list, Free free_list, int ipv6_family) {
  const std::unique_ptr<Info, Free> owner(list, free_list);
  std::vector<Address> found;
  for (const Info* a = list; a; a = a->ai_next)
    if (a->ai_addrlen <= sizeof(Address::bytes))
      found.emplace_back(a->ai_addr, a->ai_addrlen, a->ai_family == ipv6_family);
  return found;
}

}  // namespace platform::net
