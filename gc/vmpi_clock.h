// gc/vmpi_clock.h: the porting layer's clocks: a monotonic performance
// counter for the collector's timing, a wrapping millisecond clock whose
// readings are only ever subtracted, and the wall-clock date with the local
// time-zone offsets the date functions need.
#pragma once
#include <cstdint>

std::uint64_t vmpiGetPerformanceCounter();
std::uint64_t vmpiGetPerformanceFrequency();

// Milliseconds computed in 32 bits and sign-extended: the value wraps, and two
// readings less than 2^31 ms apart still differ by the true interval when the
// difference is taken in 32 bits.
std::int64_t vmpiGetTimeMillis();
// The arithmetic of vmpiGetTimeMillis for a given time of day.
std::int64_t vmpiMillisFromTime(std::int64_t seconds, std::int64_t microseconds);

// Milliseconds since 1970, fraction dropped.
double vmpiGetDate();
double vmpiLocalTimeZoneOffset();
// 3600000.0 when daylight saving is in force at the time (ms since 1970),
// else 0.0 (also when the time cannot be converted).
double vmpiDaylightSavingsOffset(double time);

// The collector passes offsets within a recorded stack range through this.
inline std::uintptr_t vmpiStackOffset(std::uintptr_t value) { return value; }
