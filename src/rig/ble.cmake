zf_library(zf_rig_ble
  SOURCES GoProBLE.cpp
  DEPS zf_platform zf_platform_ble)
