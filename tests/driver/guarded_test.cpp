// How a run ends when something goes wrong: user errors and internal errors both end with status 1
// and their message, and no exception of any kind escapes the run.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/support.h"

TEST(Guarded, EveryFailureEndsWithStatusOneAndAMessage) {
    Bench b;
    EXPECT_EQ(guarded(b.st.rep, [] { return 0; }), 0);
    EXPECT_EQ(guarded(b.st.rep, [&]() -> int { runerror("bad input"); }), 1);
    EXPECT_EQ(guarded(b.st.rep, [&]() -> int { internalerror("est", "cohort 3 has 2 cells, 5 expected"); }),
              1);
    EXPECT_EQ(guarded(b.st.rep, []() -> int { throw std::out_of_range("vector index"); }), 1);
    EXPECT_EQ(guarded(b.st.rep, []() -> int { throw 7; }), 1);
    EXPECT_EQ(b.err(),
              "\n *** ERROR: bad input\n"
              "\n *** INTERNAL ERROR in est: cohort 3 has 2 cells, 5 expected\n"
              "\n *** INTERNAL ERROR in the run: vector index\n");
    EXPECT_EQ(b.report(), b.err());
}

TEST(Guarded, InternalErrorsAreFatalErrorsOfTheirOwnKind) {
    Bench b;
    EXPECT_THROW(internalerror("matinv", "order 3"), InternalError);
    try {
        runerror("x");
    } catch (const InternalError&) {
        ADD_FAILURE() << "a user error is not an internal error";
    } catch (const FatalError&) {
    }
}
