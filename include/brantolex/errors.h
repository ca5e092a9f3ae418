// The faults that end a computation: FatalError for what a script, a data file or a caller's model
// can cause, InternalError for states no input can reach. They are thrown, and the front end that
// catches one writes it (the program: "\n *** ERROR: " and the message to the report and the error
// stream, preceded by where the statement being read stands), so that what a computation had
// produced before the fault is written first.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// A fault of the input; the run ends with exit status 1. what() is the message, without the place
// of the statement. warning, when not empty, is written as a warning just before the message
// (the size a table would have needed, before its allocation message). internal: the fault is an
// internal error (InternalError, or an error that carries one on).
struct FatalError : std::runtime_error {
    explicit FatalError(const std::string& text, std::string before = "")
        : std::runtime_error(text), warning(std::move(before)) {}
    std::string warning;
    bool internal = false;
};
// A state that no input can reach; what() is "in routine: what". The run ends with exit status 1.
struct InternalError : FatalError {
    explicit InternalError(const std::string& text) : FatalError(text) { internal = true; }
};
