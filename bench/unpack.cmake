# Speed of the two unpackers on memory streams; run by hand, never by the tests.
add_executable(unpack_benchmarks ${CMAKE_CURRENT_SOURCE_DIR}/unpack_bench.cpp)
target_link_libraries(unpack_benchmarks PRIVATE quillo_unpack benchmark::benchmark_main)
