# With PLIM_QEMU_TESTS, the native build also cross-builds plim for other
# CPUs whose Linux cross compiler and QEMU user-mode emulator are installed,
# and runs, under QEMU, its unit tests and the end-to-end suite against it:
# 64-bit ARM, which has a kernel of its own, big-endian s390x, and 32-bit
# x86, whose off_t and time_t are 64 bits wide only when asked for.
include(ExternalProject)

# Adds the tests `<cpu>.*`; a `kernel` named must be among the kernels the
# unit tests try there.  `qemu_cpu` is QEMU's name for the CPU.  Further
# arguments: unit tests to leave out there, besides the crash walk.
function(plim_add_qemu_tests cpu qemu_cpu kernel)
  set(triple ${cpu}-linux-gnu)
  if(NOT PLIM_QEMU_TESTS)
    message(STATUS "${cpu} tests: off (-DPLIM_QEMU_TESTS=ON adds them)")
    return()
  endif()
  find_program(PLIM_${cpu}_CXX ${triple}-g++)
  find_program(PLIM_QEMU_${cpu} qemu-${qemu_cpu})
  if(NOT PLIM_${cpu}_CXX OR NOT PLIM_QEMU_${cpu})
    message(STATUS "${cpu} tests: off (needs ${triple}-g++ and qemu-${qemu_cpu})")
    return()
  endif()
  message(STATUS "${cpu} tests: under ${PLIM_QEMU_${cpu}}")

  set(dir ${PROJECT_BINARY_DIR}/${cpu})
  ExternalProject_Add(plim_${cpu}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${triple}.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DPLIM_WERROR=${PLIM_WERROR}
      -DPLIM_CONTACT=${PLIM_CONTACT}
      -DPLIM_INSTALL=OFF
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

  # The toolchain file gives the emulator the same library root.
  set(runner ${PLIM_QEMU_${cpu}} -L /usr/${triple})
  # The crash walk replays a run's file operations over a file system in
  # memory, logic that no CPU changes; natively, sanitized and under Wine
  # it walks them all, and under QEMU it would take most of the suite's
  # time.
  set(leftOut "Batches/CrashTest.*" ${ARGN})
  list(JOIN leftOut ":" leftOut)
  set(filter "--gtest_filter=-${leftOut}")
  add_test(NAME ${cpu}.unit_tests
           COMMAND ${runner} ${dir}/tests/plim_unit_tests ${filter})
  list(JOIN runner " " runnerWords)
  add_test(NAME ${cpu}.e2e_tests COMMAND plim_e2e_tests)
  set_tests_properties(${cpu}.e2e_tests PROPERTIES
    ENVIRONMENT
      "PLIM=${dir}/plim;PLIM_STEPPER=${dir}/tests/plim_stepper;PLIM_RUNNER=${runnerWords}")
  # A test that hangs under QEMU fails the run in minutes, not CI's hours.
  set_tests_properties(${cpu}.unit_tests ${cpu}.e2e_tests PROPERTIES
    LABELS ${cpu} TIMEOUT 900)
  if(kernel)
    add_test(NAME ${cpu}.${kernel}_kernel_tested
             COMMAND ${runner} ${dir}/tests/plim_unit_tests --gtest_list_tests)
    set_tests_properties(${cpu}.${kernel}_kernel_tested PROPERTIES
      PASS_REGULAR_EXPRESSION "AgreesWithTheLineRules/${kernel}"
      LABELS ${cpu})
  endif()
endfunction()

plim_add_qemu_tests(aarch64 aarch64 neon)
plim_add_qemu_tests(s390x s390x "")
# QEMU's i386 user mode never starts a program's second thread (a
# std::thread that only sets a variable hangs there), and a child it forks
# that waits for a lock spins for good, deaf to the alarm that would end
# it: the tests that stand a thread or a child for another process cannot
# run under it.  Under QEMU's aarch64 and s390x, and natively, they do.
plim_add_qemu_tests(i686 i386 ""
                    FileSystemTest.OneRunAtATimeInADirectory
                    CoexistenceTest.TwoRunsAtOnceTakeTurns
                    CoexistenceTest.AnEintrWithoutAnInterruptTakesTheLockAgain
                    PlatformFileTest.AnInterruptAlwaysEndsAWait
                    PlatformFileTest.TellsWhoHoldsADirectorysLock)
