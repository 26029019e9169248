// The source of ostrel_test_pch, the target that makes the test executables' precompiled header;
// linked with GoogleTest's main it is an empty suite, never registered with CTest.
