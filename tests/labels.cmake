# Labels beyond `unit` and `e2e`, by test name, read by ctest after the discovered tests: tests
# that run on the real clock (or wait on the wall clock) get `realtime` and a short timeout, the
# ones under a virtual X server `x11`. Run or leave out a label with `ctest -L` / `ctest -LE`.
set(realtime_tests
  "^RealTime\\."
  "^RealTimeRun\\."
  "^DeviceBackend\\.(AFarEndThatStopsReading|AtTheCloseAFarEndThatDoesNotRead|APlayerRunInEitherClock)"
  "^DeviceBackendFifo\\."
  "^DeviceBackendRun\\."
  "^FifoRun\\."
  "^JackRun\\."
  "^JackBackend\\."
  "DeviceWayOut\\."
  "^StopSignals\\."
  "^SessionTerminal\\."
  "^SessionCable\\."
  "^SeekRealTime\\."
  "^HangUp\\."
  "^SynthBackend\\."
  "^SynthRun\\."
  "^TermDisplayRun\\."
  "^TerminalRun\\."
  "^ProgramAlone\\."
  "^Window\\."
  "^CommandLine\\.AnInstrumentBehindAPortThatIsNeverOpened"
  "^Settings\\.WithNoKeySourceAtAll"
  "^WavRun\\.InRealTime")
set(x11_tests "^Window\\.")
# Tests that judge timing to a frame of JACK's clock run alone, so the other tests' load does not
# make the dummy server miss its cycles; they may play their song several times.
set(serial_tests
  "^JackRun\\.EachMessageOfTheCaptureLandsAtItsFrame"
  "^JackBackend\\.EachMessagePlaysTwoPeriods")

foreach(kind unit e2e)
  foreach(name IN LISTS varnolo_${kind}_test_names)
    set(labels ${kind})
    set(timeout 300)
    foreach(pattern IN LISTS realtime_tests)
      if(name MATCHES "${pattern}")
        list(APPEND labels realtime)
        set(timeout 60)
        break()
      endif()
    endforeach()
    foreach(pattern IN LISTS x11_tests)
      if(name MATCHES "${pattern}")
        list(APPEND labels x11)
        break()
      endif()
    endforeach()
    if(NOT labels STREQUAL kind)
      set_tests_properties("${name}" PROPERTIES LABELS "${labels}" TIMEOUT ${timeout})
    endif()
    foreach(pattern IN LISTS serial_tests)
      if(name MATCHES "${pattern}")
        set_tests_properties("${name}" PROPERTIES RUN_SERIAL ON TIMEOUT 150)
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
