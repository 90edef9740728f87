# With PLIM_QEMU_TESTS, the native build also cross-builds plim for other
# CPUs whose Linux cross compiler and QEMU user-mode emulator are installed,
# and runs, under QEMU, its unit tests and the end-to-end suite against it:
# 64-bit ARM, which has a kernel of its own, big-endian s390x, and 32-bit
# x86, whose off_t and time_t are 64 bits wide only when asked for.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/emulated_tests.cmake)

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
      -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

  # The toolchain file gives the emulator the same library root.
  set(runner ${PLIM_QEMU_${cpu}} -L /usr/${triple})
  # The crash walk replays a run's file operations over a file system in
  # memory, logic that no CPU changes; natively, sanitized and under Wine
  # it walks them all, and under QEMU it would take most of the suite's
  # time.  A test that hangs under QEMU fails the run in minutes, not CI's
  # hours.
  plim_add_emulated_unit_tests(${cpu}
    COMMAND ${runner} ${dir}/tests/plim_unit_tests
    LEAVE_OUT "Batches/CrashTest.*" ${ARGN}
    PROPERTIES LABELS ${cpu} TIMEOUT 900)
  list(JOIN runner " " runnerWords)
  plim_add_emulated_e2e_tests(${cpu}
    "PLIM=${dir}/plim;PLIM_STEPPER=${dir}/tests/plim_stepper;PLIM_RUNNER=${runnerWords}"
    PROPERTIES LABELS ${cpu} TIMEOUT 600)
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
# run under it, nor those of the sync points that sync files side by side
# on threads of their own.  Under QEMU's aarch64 and s390x, and natively,
# they do.
plim_add_qemu_tests(i686 i386 ""
                    SyncPointTest.PlansItsFlushes
                    SyncPointTest.SaysWhichSyncFailed
                    SyncPointTest.EitherWaySyncsOrSaysWhy
                    FileSystemTest.OneRunAtATimeInADirectory
                    CoexistenceTest.TwoRunsAtOnceTakeTurns
                    CoexistenceTest.AnEintrWithoutAnInterruptTakesTheLockAgain
                    PlatformFileTest.AnInterruptAlwaysEndsAWait
                    PlatformFileTest.TellsWhoHoldsADirectorysLock)
