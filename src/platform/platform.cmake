zf_library(zf_platform
  SOURCES Clock.cpp Scheduler.cpp QtScheduler.cpp SettingsStore.cpp
  DEPS Qt6::Core QCoro6::Core)
