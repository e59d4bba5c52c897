# The build output is shaped like an installed app bundle:
#   build/QV.app/Contents/{Info.plist, MacOS/qv, Helpers/, Resources/}, with build/qv linking to the executable.
if(QV_DEBUG_IDENTITY)
  set(QV_BUNDLE_IDENTIFIER "de.marlowen.workshop.qv.debug")
else()
  set(QV_BUNDLE_IDENTIFIER "de.marlowen.workshop.qv")
endif()
set(QV_DISPLAY_NAME "QV")
set(QV_EXECUTABLE_NAME "qv")
set(QV_SHORT_VERSION "${PROJECT_VERSION}")
set(QV_BUILD_NUMBER "1")

set(QV_BUNDLE_DIR "${CMAKE_BINARY_DIR}/QV.app")
set(QV_BUNDLE_MACOS_DIR "${QV_BUNDLE_DIR}/Contents/MacOS")
set(QV_BUNDLE_HELPERS_DIR "${QV_BUNDLE_DIR}/Contents/Helpers")
set(QV_BUNDLE_RESOURCES_DIR "${QV_BUNDLE_DIR}/Contents/Resources")
file(MAKE_DIRECTORY "${QV_BUNDLE_MACOS_DIR}" "${QV_BUNDLE_HELPERS_DIR}" "${QV_BUNDLE_RESOURCES_DIR}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/Info.plist.in" "${QV_BUNDLE_DIR}/Contents/Info.plist" @ONLY)

# Helper executables live in Contents/Helpers of the bundle.
function(qv_bundle_helper target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${QV_BUNDLE_HELPERS_DIR}")
endfunction()
