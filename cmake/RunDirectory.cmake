# A run directory next to the build: `cmake --build build --target rundir`
# lays out build/run (daemon on port 6612, silent audio output, an empty
# music folder). `cmake --install build --prefix DIR` lays out DIR/tovik the
# same way; with DESTDIR the files go below it but name DIR/tovik.
# Installing again replaces the program files and keeps the user's.
set(TOVIK_RUNDIR "${CMAKE_BINARY_DIR}/run" CACHE PATH "Where the rundir target lays out the program")
set(TOVIK_RUNDIR_PORT "6612" CACHE STRING "The daemon port written into the run directory")

add_custom_target(rundir
  COMMAND "${CMAKE_SOURCE_DIR}/tools/make-rundir.sh" "$<TARGET_FILE:tovik>" "${TOVIK_RUNDIR}"
          --port "${TOVIK_RUNDIR_PORT}"
  DEPENDS tovik
  USES_TERMINAL
  COMMENT "Laying out the run directory in ${TOVIK_RUNDIR}")

# The script lists what it laid out, so install_manifest.txt names every
# file (by its final path, as CMake's own rules do).
install(CODE "
  set(final \"\${CMAKE_INSTALL_PREFIX}/tovik\")
  set(listing \"${CMAKE_BINARY_DIR}/rundir-files.txt\")
  file(REMOVE \"\${listing}\")
  execute_process(
    COMMAND \"${CMAKE_SOURCE_DIR}/tools/make-rundir.sh\" \"$<TARGET_FILE:tovik>\"
            \"\$ENV{DESTDIR}\${final}\" --final \"\${final}\"
            --port \"${TOVIK_RUNDIR_PORT}\" --manifest \"\${listing}\"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"make-rundir.sh failed\")
  endif()
  file(STRINGS \"\${listing}\" files)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${files})
  file(REMOVE \"\${listing}\")
")
