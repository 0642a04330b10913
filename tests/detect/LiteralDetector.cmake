# The literal detection pass, the reference for the fast one: linked by the detector's tests and
# by the benchmarks, which compare against it. Included from both folders; defined once.
if(NOT TARGET tondrel_literal_detector)
  add_library(tondrel_literal_detector STATIC ${CMAKE_CURRENT_LIST_DIR}/LiteralDetector.cpp)
  target_include_directories(tondrel_literal_detector PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(tondrel_literal_detector PUBLIC tondrel_detect PRIVATE tondrel_warnings)
endif()
