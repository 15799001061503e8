zf_library(zf_platform_ble
  SOURCES QtBleCentral.cpp
  DEPS zf_platform Qt6::Bluetooth)
