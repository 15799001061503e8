zf_test(test_platform_scheduler SOURCES SchedulerTest.cpp DEPS zf_platform)
zf_test(test_platform_store SOURCES SettingsStoreTest.cpp DEPS zf_platform)
