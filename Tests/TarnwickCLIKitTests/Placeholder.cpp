// Placeholder for test of command-line library
#include <gtest/gtest.h>
