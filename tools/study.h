// A simulated two-sex capture-recapture study and the script that fits it. The simulation follows
// the model the program fits: an animal first caught at occasion f is male with probability pi(f);
// at every capture its sex is determined with probability delta of its sex and occasion; between
// occasions it survives with phi and at every later occasion it is caught with p. The same plan
// and seed give the same script on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct StudyPlan {
    int occasions = 10;                      // capture occasions
    int releases = 200;                      // animals first caught on each occasion
    std::uint64_t seed = 1;                  // seed of the random stream
    std::array<std::vector<double>, 2> phi;  // survival of sex s from occasion t to t+1 at t-1
    std::array<std::vector<double>, 2> p;    // capture of sex s at occasion t at t-2
    std::vector<double> pi;                  // male proportion of the animals first caught at t, at t-1
    std::array<std::vector<double>, 2> delta;  // sex determination of sex s at occasion t, at t-1
    bool covariate = false;  // one line per animal with a covariate on survival, and a design model
    double slope = 0.0;      // effect of the covariate on the logit of survival
    int maxfn = 0;           // MAXFN of the fit; 0 chooses a budget for the model's size
    std::string command;     // how the script was made, written into its title comment
};

// A plan with every probability at its default (phi 0.8, p 0.5, pi 0.5, delta 0.6) for the
// occasions of the plan.
StudyPlan defaultplan(int occasions);

// The complete script: title, PROC MODEL with the simulated histories, one PROC ESTIMATE and
// PROC STOP. Without a covariate the histories are pooled with their counts and the model is the
// fully sex-and-time-dependent identity model; with one, every animal is a line of its own with
// its covariate, and the model is a logit design (survival: intercept, sex, time and covariate;
// capture and sex determination by sex; one sex proportion). Empty text when the plan is invalid;
// whyinvalid then says why.
std::string studyscript(const StudyPlan& plan, std::string* whyinvalid = nullptr);
