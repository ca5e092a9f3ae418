// The links from a linear predictor x to a probability, in the three forms the methods need. They
// differ on purpose, and each method keeps its own so that its results stay as they are:
// - linkreal: the model's link, as ss and the likelihood apply it: sine sin(x)/2 + 0.5, logit
//   exp(x)/(exp(x) + 1) with x clamped to [-40, 40], or the fractional part of |x| (no link is
//   not a transform: the working value is the real value, and ss never calls this for it);
// - linkjacobian: the link inside the delta method's difference quotients: the logit unclamped,
//   and no link the identity;
// - linktable: the link of the delta method's table of real parameters: the logit unclamped, and
//   no link the logistic (a design matrix never runs without a link);
// - linkslope: the derivative of the link at x whose real value is real, which carries a matrix of
//   the working scale of an identity design to the real scale;
// - linkgradient: the derivative of linkreal at x, 0 where the logit is clamped (the exact
//   gradient's);
// - linkcurvature: the second derivative of linkreal at x, 0 where the logit is clamped (the exact
//   Hessian's).
#pragma once

#include <cmath>

#include "brantolex/structure.h"

inline double logistic(double x) {
    double e = std::exp(x);
    return e / (e + 1.0);
}

inline double absfraction(double x) { return std::fabs(x) - std::floor(std::fabs(x)); }

inline double linkreal(Link itrans, double x) {
    switch (itrans) {
    case Link::sine:
        return std::sin(x) / 2.0 + 0.5;
    case Link::logit:
        if (x < -40.0) x = -40.0;
        if (x > 40.0) x = 40.0;
        return logistic(x);
    default:
        return absfraction(x);
    }
}

inline double linkjacobian(Link itrans, double x) {
    switch (itrans) {
    case Link::logit:
        return logistic(x);
    case Link::sine:
        return std::sin(x) / 2.0 + 0.5;
    case Link::absfrac:
        return absfraction(x);
    default:
        return x;
    }
}

inline double linktable(Link itrans, double x) {
    switch (itrans) {
    case Link::sine:
        return std::sin(x) / 2.0 + 0.5;
    case Link::absfrac:
        return absfraction(x);
    default:
        return logistic(x);
    }
}

inline double linkslope(Link itrans, double x, double real) {
    switch (itrans) {
    case Link::sine:
        return std::cos(x) / 2.0;
    case Link::logit:
        return real * (1.0 - real);
    case Link::absfrac:
        return x < 0.0 ? -1.0 : 1.0;
    default:
        return 1.0;
    }
}

inline double linkgradient(Link itrans, double x) {
    switch (itrans) {
    case Link::sine:
        return std::cos(x) / 2.0;
    case Link::logit: {
        if (x < -40.0 || x > 40.0) return 0.0;
        double r = logistic(x);
        return r * (1.0 - r);
    }
    case Link::absfrac:
        return x < 0.0 ? -1.0 : 1.0;
    default:
        return 1.0;
    }
}

inline double linkcurvature(Link itrans, double x) {
    switch (itrans) {
    case Link::sine:
        return -std::sin(x) / 2.0;
    case Link::logit: {
        if (x < -40.0 || x > 40.0) return 0.0;
        double r = logistic(x);
        return r * (1.0 - r) * (1.0 - 2.0 * r);
    }
    default:
        return 0.0;
    }
}
