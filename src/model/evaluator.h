// Side-by-side evaluations of one likelihood. The points of a difference gradient or of an
// observed information matrix differ from a base point in one or two coordinates and do not
// depend on each other, so a Team spreads them over threads, each thread evaluating on its own
// copy of the likelihood (the last on the likelihood itself). The values, the count of evaluations
// and the console trace are those of evaluating the points one after another on the likelihood
// itself, which is left as the last point leaves it; small batches are evaluated that way.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "../core/crew.h"
#include "likelihood.h"

// A point: the base with coordinate a set to va and, when b is not 0, coordinate b set to vb.
struct Move {
    int a = 0;
    double va = 0.0;
    int b = 0;
    double vb = 0.0;
};

class Team {
  public:
    Team(Likelihood& lik, Sink& sink, int threads) : lik_(lik), sink_(sink), threads_(threads) {}
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;

    // values[k]: est at base moved by moves[k].
    void values(const std::vector<double>& base, const std::vector<Move>& moves, std::vector<double>& values);

    // grads[k] (1..nest) and values[k]: the exact gradient and est at base moved by moves[k].
    void gradients(const std::vector<double>& base, const std::vector<Move>& moves,
                   std::vector<std::vector<double>>& grads, std::vector<double>& values);

    // values[k]: one(lik, sink, x, k) at base moved by moves[k], where one evaluates est on lik at x
    // (and may keep what it needs of lik's tables for point k) and returns its value; weight: the
    // evaluations' worth of work of one point.
    using Point = std::function<double(Likelihood& lik, Sink& sink, const std::vector<double>& x, int k)>;
    void each(const std::vector<double>& base, const std::vector<Move>& moves, std::vector<double>& values,
              int weight, const Point& one);

    // Whether a batch of count points, each weight evaluations' worth of work, is spread over the
    // threads.
    bool sidebyside(int count, int weight) const;

  private:
    void ready();
    void replay(const std::vector<double>& values, int count);
    template <typename One>
    void batch(const std::vector<double>& base, const std::vector<Move>& moves, std::vector<double>& values,
               int weight, const One& one);

    Likelihood& lik_;
    Sink& sink_;
    int threads_;
    std::vector<Likelihood> copies_;  // one for each thread but the caller's
    std::unique_ptr<Crew> crew_;      // their threads, started at the first batch side by side
};
