# The resources of the Windows programs (packaging/windows/program.rc.in): icon, version
# information from the project version, manifest.
#   triage_windows_resources(TARGET "description")

function(triage_windows_resources target description)
  set(TRIAGE_PROGRAM ${target})
  set(TRIAGE_DESCRIPTION "${description}")
  set(TRIAGE_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/triage-display.ico)
  set(TRIAGE_VERSION_COMMAS
      "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(TRIAGE_VERSION_QUAD
      "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(TRIAGE_MANIFEST ${out}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest ${out}.manifest @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${out}.rc @ONLY)
  target_sources(${target} PRIVATE ${out}.rc)
  # The icon is read when the resources are compiled: a new icon rebuilds them.
  set_source_files_properties(${out}.rc PROPERTIES OBJECT_DEPENDS "${TRIAGE_ICON};${out}.manifest")
endfunction()
