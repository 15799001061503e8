zf_library(zf_platform_wifi
  SOURCES MacWiFi.cpp
  DEPS zf_platform QCoro6::Core)
