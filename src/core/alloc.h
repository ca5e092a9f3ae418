// allocate: runs make(), which creates a table; when memory is exhausted the run ends with
// "allocating memory for " and the table's name, the message every table of the run shares.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include "errors.h"

template <class Make>
void allocate(const std::string& name, Make make) {
    try {
        make();
    } catch (const std::bad_alloc&) {
        runerror("allocating memory for " + name);
    } catch (const std::length_error&) {
        runerror("allocating memory for " + name);
    }
}
