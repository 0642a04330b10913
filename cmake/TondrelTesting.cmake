# How GoogleTest binaries become CTest entries.
#
# By default every case is an entry of its own, its list read from the binary when the tests
# run (not at build time, which would run every test binary once more while building). With
# TONDREL_TEST_SHARDS on (the sanitizer build turns it on), a binary instead runs as a few
# entries, each one process that runs its share of the cases (GoogleTest's sharding): under the
# sanitizers a process's start-up costs more than most cases do, and a fixture's shared set-up
# is paid once per share instead of once per case. Every case runs either way.

option(TONDREL_TEST_SHARDS
  "Run each GoogleTest binary as a few shards instead of one process per case"
  ${TONDREL_SANITIZE})

include(GoogleTest)

# The test programs' own code is compiled for a quick build: their cases do little work of their
# own, and the code under test, in the libraries, keeps the build's optimisation (as does the
# literal detector the benchmarks compare with). -O1 instead of -O3 halves their compile time,
# and -Og under the sanitizers halves it again against -O1.
if(TONDREL_SANITIZE)
  set(TONDREL_TEST_CODE_FLAGS -Og)
elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(TONDREL_TEST_CODE_FLAGS -O1)
else()
  set(TONDREL_TEST_CODE_FLAGS)
endif()

# tondrel_test_code(<target>...): compiles the targets' own sources with TONDREL_TEST_CODE_FLAGS.
function(tondrel_test_code)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${TONDREL_TEST_CODE_FLAGS})
  endforeach()
endfunction()

# tondrel_add_gtests(<target> PREFIX <prefix> [SHARDS <n>] [TIMEOUT <seconds>]
#                    [RESOURCE_LOCK <name>] [DISCOVERY_TIMEOUT <seconds>])
#
# SHARDS: how many shards the binary runs as with TONDREL_TEST_SHARDS (default 1); give more
# to binaries whose cases take long, so that both cores share them.
# TIMEOUT: the limit of one case; a shard, which runs many, gets eight times it (900 s when
# not given).
# RESOURCE_LOCK: entries holding the same lock never run at once.
function(tondrel_add_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;SHARDS;TIMEOUT;RESOURCE_LOCK;DISCOVERY_TIMEOUT" "")
  if(NOT arg_PREFIX)
    message(FATAL_ERROR "tondrel_add_gtests(${target}): PREFIX is required")
  endif()
  tondrel_test_code(${target})
  set(properties)
  if(arg_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${arg_RESOURCE_LOCK})
  endif()

  if(NOT TONDREL_TEST_SHARDS)
    if(arg_TIMEOUT)
      list(APPEND properties TIMEOUT ${arg_TIMEOUT})
    endif()
    if(NOT arg_DISCOVERY_TIMEOUT)
      set(arg_DISCOVERY_TIMEOUT 60)
    endif()
    gtest_discover_tests(${target} TEST_PREFIX "${arg_PREFIX}" DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT} PROPERTIES ${properties})
    return()
  endif()

  if(NOT arg_SHARDS)
    set(arg_SHARDS 1)
  endif()
  set(shardTimeout 900)
  if(arg_TIMEOUT)
    math(EXPR shardTimeout "${arg_TIMEOUT} * 8")
  endif()
  math(EXPR lastShard "${arg_SHARDS} - 1")
  foreach(shard RANGE ${lastShard})
    set(name "${arg_PREFIX}${target}.shard${shard}")
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${arg_SHARDS};GTEST_SHARD_INDEX=${shard}"
      TIMEOUT ${shardTimeout} ${properties})
  endforeach()
endfunction()
