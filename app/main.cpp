// Celvano Pro: the shop's back office and point of sale in one program.
#include "app/host/host.h"

int main(int argc, char** argv) { return cv::run(argc, argv); }
