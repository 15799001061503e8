if(APPLE)
  set(ZF_FIRMWARE_PATHS Paths_mac.cpp)
else()
  set(ZF_FIRMWARE_PATHS Paths_linux.cpp)
endif()
zf_library(zf_firmware
  SOURCES Paths.cpp ${ZF_FIRMWARE_PATHS} FirmwareFiles.cpp FirmwareBuild.cpp FirmwareFlash.cpp
          FirmwareManager.cpp BoardFlashTarget.cpp
  DEPS zf_rig_core zf_rig_board zf_platform Qt6::Core Qt6::Gui Qt6::DBus)
# A build that is not installed takes its resources from the source tree.
set_source_files_properties(Paths.cpp PROPERTIES
  COMPILE_DEFINITIONS ZF_BUILD_TREE_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
