// The scratch folder and the confinement of file names that the fuzz targets share (confine.cpp).
#pragma once

extern bool confined;       // a run is under way: file names are checked and placed in the folder
extern bool relativenames;  // relative names without ".." are let through (the current folder is the scratch folder)
extern char folder[];       // the scratch folder

// confineinit: reads libFuzzer's -artifact_prefix from the arguments and makes the scratch folder.
void confineinit(int* argc, char*** argv);
