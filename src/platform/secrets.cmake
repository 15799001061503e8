zf_library(zf_platform_secrets
  SOURCES Keychain.cpp
  DEPS zf_platform Qt6Keychain::Qt6Keychain)
