# Sample usage for screens, shared by the UI tests and the UI benchmarks.
if(NOT TARGET brimly_sample_usage)
  add_library(brimly_sample_usage STATIC ${CMAKE_SOURCE_DIR}/tests/support/SampleUsage.cpp
                                         ${CMAKE_SOURCE_DIR}/tests/support/SampleUsage.h)
  target_include_directories(brimly_sample_usage PUBLIC ${CMAKE_SOURCE_DIR}/tests ${BRIMLY_SOURCE_ROOT})
  target_link_libraries(brimly_sample_usage PUBLIC brimly_ui brimly_usage brimly_apps brimly_router brimly_sync Qt6::Gui)
endif()
