#pragma once
// The agent record types. The listener holds one environment, user, machine
// and patient-with-samples record for its whole run; nothing reads or writes
// them yet.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct VariantNull {};
// A date and time as days since 30 December 1899, the fraction being the time.
struct VariantDate {
  double value;
};
// A tagged value of any simple type; empty by default.
using Variant = std::variant<std::monostate, VariantNull, int64_t, double, bool, VariantDate, std::wstring>;

struct TPatInfo {
  Variant MachCd, AcpNo, PtNo, PtNm, MedSex, MedAge;
  Variant CallTyp, AcpUserId, AcpUserNm, InfInfo, AddInfo, NotiInfo;
  Variant NoEatInfo, HighRisk, SendYn, SendDt, WrkYmd, WrkEmpNo;
};

struct TItmInfo {
  Variant SmpNo, SmpSeq, OutSmpNo, MappCd, MedDpt, CntnrCd, CntnrNm, SpcCd, SpcNm, SlipCd, WrkNo;
  Variant ItmCdLst, ItmNmLst, PartCd, PartNm, EmerYn, OutYn, OutOrgNo, OrdNo, OrdBigo, Donor, PrnCnt;
  Variant CnsecYn, CnsecTm, LabRm, MedWad, MedRm, SpcTyp, OrdYmd, RsvYmd, OutSendYn, OutSendDt, SndEmpNo;
};

struct TLisInfo {
  TPatInfo PatInfo;
  int32_t ItmCnt = 0;
  std::vector<TItmInfo> ItmInfo;
};

struct TEnvInfo {
  std::wstring OrgNo, OrgNm, PcDPI;
};

struct TUsrInfo {
  std::wstring EmpNo, EmpNm;
};

struct TMchInfo {
  std::wstring SttCode, ModCode, ErrCode;
};

extern TLisInfo LisInfo;
extern TEnvInfo EnvInfo;
extern TUsrInfo UsrInfo;
extern TMchInfo MchInfo;
