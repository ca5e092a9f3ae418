// Start-up: whole processes of the program beside a C++ hello-world built with the same flags,
// run in alternation (hello, brantolex --version, a fit of the dipper constant model), each
// process's processor time (user and system, as wait4 gives it) kept; the summary gives the
// medians and each one's ratio to the hello-world's.
#pragma once

// registerstartup: one benchmark that runs the rounds.
void registerstartup();

// startupsummary: the medians and ratios (nothing when the benchmark did not run).
void startupsummary();
