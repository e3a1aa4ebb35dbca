# A run directory next to the build: `cmake --build build --target rundir`
# lays out build/run (daemon on port 6612, silent audio output).
# `cmake --install build --prefix DIR` lays out DIR/tovik the same way.
set(TOVIK_RUNDIR "${CMAKE_BINARY_DIR}/run" CACHE PATH "Where the rundir target lays out the program")
set(TOVIK_RUNDIR_PORT "6612" CACHE STRING "The daemon port written into the run directory")

add_custom_target(rundir
  COMMAND "${CMAKE_SOURCE_DIR}/tools/make-rundir.sh" "$<TARGET_FILE:tovik>" "${TOVIK_RUNDIR}"
          --port "${TOVIK_RUNDIR_PORT}"
  DEPENDS tovik
  USES_TERMINAL
  COMMENT "Laying out the run directory in ${TOVIK_RUNDIR}")

install(CODE "
  set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/tovik\")
  execute_process(
    COMMAND \"${CMAKE_SOURCE_DIR}/tools/make-rundir.sh\" \"$<TARGET_FILE:tovik>\" \"\${dest}\"
            --port \"${TOVIK_RUNDIR_PORT}\"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"make-rundir.sh failed\")
  endif()
")
