// Precompiled for every test executable (see ostrel_test in cmake/Ostrel.cmake): GoogleTest and
// the standard headers most tests include. Each test source still includes what it uses itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>
