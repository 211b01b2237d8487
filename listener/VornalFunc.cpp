#include "listener/VornalFunc.h"

TLisInfo LisInfo;
TEnvInfo EnvInfo;
TUsrInfo UsrInfo;
TMchInfo MchInfo;
