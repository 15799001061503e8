zf_library(zf_rig_core
  SOURCES GoProModels.cpp CameraConfig.cpp NumSettings.cpp Hero3Settings.cpp Hero3Modes.cpp
          LayoutPart.cpp CYDLayout.cpp CYDMenu.cpp
  DEPS zf_platform Qt6::Core nlohmann_json::nlohmann_json)
