zf_library(zf_rig_hero7
  SOURCES CameraJson.cpp Hero7Requests.cpp Hero7Status.cpp Hero7SettingsList.cpp
          Hero7Model.cpp Hero7Commands.cpp
  DEPS zf_rig_core zf_platform Qt6::Network QCoro6::Network nlohmann_json::nlohmann_json)
