# The Windows test suites, each run as one ctest test inside the test bed.
korvane_wine_tests(korvane_dll_tests Exports Init Commands)
korvane_wine_tests(korvane_dll_tests Imports Vanish ProbeFaults Leaks RegistryFuzz ParameterFuzz
  ParameterFuzzThroughTheDriver Recovery Threads
  NullPointers)
