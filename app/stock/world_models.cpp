// The built-in catalogue of the world's phone models and the brand words
// that point at its keys. Each brand's list runs from its oldest model to its
// newest (announced ones included), grouped by series where the brand has
// several, in the brand's own marketing names. Fixed data: never edited while
// the program runs.
#include "app/stock/stock.h"

namespace cv {

namespace {

using std::string_view;

// apple: 55 models.
constexpr string_view APPLE[] = {
    "iPhone (2G)", "iPhone 3G", "iPhone 3GS", "iPhone 4", "iPhone 4s", "iPhone 5", "iPhone 5c", "iPhone 5s",
    "iPhone 6", "iPhone 6 Plus", "iPhone 6s", "iPhone 6s Plus", "iPhone SE", "iPhone 7", "iPhone 7 Plus", "iPhone 8",
    "iPhone 8 Plus", "iPhone X", "iPhone XR", "iPhone XS", "iPhone XS Max", "iPhone 11", "iPhone 11 Pro",
    "iPhone 11 Pro Max", "iPhone SE (2nd generation)", "iPhone 12 mini", "iPhone 12", "iPhone 12 Pro",
    "iPhone 12 Pro Max", "iPhone 13 mini", "iPhone 13", "iPhone 13 Pro", "iPhone 13 Pro Max",
    "iPhone SE (3rd generation)", "iPhone 14", "iPhone 14 Plus", "iPhone 14 Pro", "iPhone 14 Pro Max", "iPhone 15",
    "iPhone 15 Plus", "iPhone 15 Pro", "iPhone 15 Pro Max", "iPhone 16", "iPhone 16 Plus", "iPhone 16 Pro",
    "iPhone 16 Pro Max", "iPhone 16e", "iPhone 17", "iPhone Air", "iPhone 17 Pro", "iPhone 17 Pro Max", "iPhone 17e",
    "iPhone 18", "iPhone 18 Pro", "iPhone 18 Pro Max",
};

// samsung: 297 models.
constexpr string_view SAMSUNG[] = {
    "Galaxy S", "Galaxy S Plus", "Galaxy S Advance", "Galaxy S Duos", "Galaxy S II", "Galaxy S II Plus",
    "Galaxy S III", "Galaxy S III mini", "Galaxy S3 Neo", "Galaxy S Duos 2", "Galaxy S4", "Galaxy S4 mini",
    "Galaxy S4 Active", "Galaxy S4 Zoom", "Galaxy S5", "Galaxy S5 mini", "Galaxy S5 Active", "Galaxy S5 Neo",
    "Galaxy S6", "Galaxy S6 edge", "Galaxy S6 active", "Galaxy S6 edge+", "Galaxy S7", "Galaxy S7 edge",
    "Galaxy S7 active", "Galaxy S8", "Galaxy S8+", "Galaxy S8 Active", "Galaxy S9", "Galaxy S9+", "Galaxy S10e",
    "Galaxy S10", "Galaxy S10+", "Galaxy S10 5G", "Galaxy S10 Lite", "Galaxy S20", "Galaxy S20+", "Galaxy S20 Ultra",
    "Galaxy S20 FE", "Galaxy S21", "Galaxy S21+", "Galaxy S21 Ultra", "Galaxy S21 FE", "Galaxy S22", "Galaxy S22+",
    "Galaxy S22 Ultra", "Galaxy S23", "Galaxy S23+", "Galaxy S23 Ultra", "Galaxy S23 FE", "Galaxy S24", "Galaxy S24+",
    "Galaxy S24 Ultra", "Galaxy S24 FE", "Galaxy S25", "Galaxy S25+", "Galaxy S25 Ultra", "Galaxy S25 Edge",
    "Galaxy S25 FE", "Galaxy S26", "Galaxy S26+", "Galaxy S26 Ultra", "Galaxy Note", "Galaxy Note II",
    "Galaxy Note 3", "Galaxy Note 3 Neo", "Galaxy Note 4", "Galaxy Note Edge", "Galaxy Note 5", "Galaxy Note 7",
    "Galaxy Note FE", "Galaxy Note 8", "Galaxy Note 9", "Galaxy Note 10", "Galaxy Note 10+", "Galaxy Note 10 Lite",
    "Galaxy Note 20", "Galaxy Note 20 Ultra", "Galaxy Fold", "Galaxy Z Flip", "Galaxy Z Flip 5G", "Galaxy Z Fold2",
    "Galaxy Z Fold3", "Galaxy Z Flip3", "Galaxy Z Fold4", "Galaxy Z Flip4", "Galaxy Z Fold5", "Galaxy Z Flip5",
    "Galaxy Z Fold6", "Galaxy Z Flip6", "Galaxy Z Fold Special Edition", "Galaxy Z Fold7", "Galaxy Z Flip7",
    "Galaxy Z Flip7 FE", "Galaxy Z TriFold", "Galaxy A3", "Galaxy A5", "Galaxy A7", "Galaxy A8", "Galaxy A9",
    "Galaxy A3 (2016)", "Galaxy A5 (2016)", "Galaxy A7 (2016)", "Galaxy A9 Pro", "Galaxy A3 (2017)",
    "Galaxy A5 (2017)", "Galaxy A7 (2017)", "Galaxy A8 (2018)", "Galaxy A8+ (2018)", "Galaxy A6", "Galaxy A6+",
    "Galaxy A7 (2018)", "Galaxy A9 (2018)", "Galaxy A8 Star", "Galaxy A8s", "Galaxy A10", "Galaxy A10e",
    "Galaxy A10s", "Galaxy A20", "Galaxy A20e", "Galaxy A20s", "Galaxy A30", "Galaxy A30s", "Galaxy A40",
    "Galaxy A50", "Galaxy A50s", "Galaxy A60", "Galaxy A70", "Galaxy A70s", "Galaxy A80", "Galaxy A90 5G",
    "Galaxy A01", "Galaxy A11", "Galaxy A21", "Galaxy A21s", "Galaxy A31", "Galaxy A41", "Galaxy A51",
    "Galaxy A51 5G", "Galaxy A71", "Galaxy A71 5G", "Galaxy A02", "Galaxy A02s", "Galaxy A12", "Galaxy A22",
    "Galaxy A22 5G", "Galaxy A32", "Galaxy A32 5G", "Galaxy A42 5G", "Galaxy A52", "Galaxy A52 5G", "Galaxy A52s 5G",
    "Galaxy A72", "Galaxy A03", "Galaxy A03s", "Galaxy A03 Core", "Galaxy A13", "Galaxy A13 5G", "Galaxy A23",
    "Galaxy A23 5G", "Galaxy A33 5G", "Galaxy A53 5G", "Galaxy A73 5G", "Galaxy A04", "Galaxy A04s", "Galaxy A04e",
    "Galaxy A14", "Galaxy A14 5G", "Galaxy A24", "Galaxy A34 5G", "Galaxy A54 5G", "Galaxy A05", "Galaxy A05s",
    "Galaxy A15", "Galaxy A15 5G", "Galaxy A25 5G", "Galaxy A35 5G", "Galaxy A55 5G", "Galaxy A06", "Galaxy A16",
    "Galaxy A16 5G", "Galaxy A26 5G", "Galaxy A36 5G", "Galaxy A56 5G", "Galaxy A07", "Galaxy A17", "Galaxy A17 5G",
    "Galaxy A37 5G", "Galaxy A57 5G", "Galaxy J1", "Galaxy J1 Ace", "Galaxy J1 mini", "Galaxy J1 (2016)", "Galaxy J2",
    "Galaxy J2 Prime", "Galaxy J2 Pro", "Galaxy J2 Core", "Galaxy J3", "Galaxy J3 (2016)", "Galaxy J3 Pro",
    "Galaxy J3 (2017)", "Galaxy J4", "Galaxy J4+", "Galaxy J4 Core", "Galaxy J5", "Galaxy J5 (2016)",
    "Galaxy J5 Prime", "Galaxy J5 (2017)", "Galaxy J6", "Galaxy J6+", "Galaxy J7", "Galaxy J7 (2016)",
    "Galaxy J7 Prime", "Galaxy J7 Pro", "Galaxy J7 Max", "Galaxy J7 Duo", "Galaxy J8", "Galaxy M10", "Galaxy M20",
    "Galaxy M30", "Galaxy M40", "Galaxy M30s", "Galaxy M10s", "Galaxy M01", "Galaxy M11", "Galaxy M21", "Galaxy M31",
    "Galaxy M31s", "Galaxy M51", "Galaxy M02", "Galaxy M12", "Galaxy M32", "Galaxy M42 5G", "Galaxy M52 5G",
    "Galaxy M62", "Galaxy M13", "Galaxy M23 5G", "Galaxy M33 5G", "Galaxy M53 5G", "Galaxy M04", "Galaxy M14 5G",
    "Galaxy M34 5G", "Galaxy M54 5G", "Galaxy M15 5G", "Galaxy M35 5G", "Galaxy M55 5G", "Galaxy M16 5G",
    "Galaxy M36 5G", "Galaxy F41", "Galaxy F62", "Galaxy F02s", "Galaxy F12", "Galaxy F22", "Galaxy F42 5G",
    "Galaxy F23 5G", "Galaxy F13", "Galaxy F14 5G", "Galaxy F34 5G", "Galaxy F54 5G", "Galaxy F15 5G",
    "Galaxy F55 5G", "Galaxy F05", "Galaxy F06 5G", "Galaxy F16 5G", "Galaxy F36 5G", "Galaxy Xcover 3",
    "Galaxy Xcover 4", "Galaxy Xcover 4s", "Galaxy Xcover Pro", "Galaxy Xcover 5", "Galaxy Xcover 6 Pro",
    "Galaxy Xcover 7", "Galaxy Ace", "Galaxy Ace 2", "Galaxy Ace 3", "Galaxy Ace 4", "Galaxy Mini", "Galaxy Y",
    "Galaxy Young", "Galaxy Pocket", "Galaxy Fame", "Galaxy Trend", "Galaxy Star", "Galaxy Core", "Galaxy Core Prime",
    "Galaxy Grand", "Galaxy Grand Duos", "Galaxy Grand Prime", "Galaxy Mega 6.3", "Galaxy Alpha", "Galaxy E7",
    "Galaxy On5", "Galaxy On7", "Galaxy C7", "Galaxy C9 Pro", "Galaxy Quantum 2", "Galaxy Nexus",
};

// xiaomi: 108 models.
constexpr string_view XIAOMI[] = {
    "Mi 1", "Mi 1S", "Mi 2", "Mi 2S", "Mi 3", "Mi 4", "Mi 4i", "Mi 4c", "Mi 4s", "Mi 5", "Mi 5s", "Mi 5s Plus",
    "Mi 5c", "Mi 5X", "Mi 6", "Mi 6X", "Mi 8", "Mi 8 SE", "Mi 8 Explorer Edition", "Mi 8 Lite", "Mi 8 Pro", "Mi 9",
    "Mi 9 SE", "Mi 9 Lite", "Mi 9T", "Mi 9T Pro", "Mi 9 Pro", "Mi 10", "Mi 10 Pro", "Mi 10 Lite 5G", "Mi 10 Ultra",
    "Mi 10T", "Mi 10T Pro", "Mi 10T Lite", "Mi 10i", "Mi 11", "Mi 11 Pro", "Mi 11 Ultra", "Mi 11 Lite",
    "Mi 11 Lite 5G", "Mi 11X", "Mi 11X Pro", "Mi 11i", "Xiaomi 11T", "Xiaomi 11T Pro", "Xiaomi 11 Lite 5G NE",
    "Xiaomi 12", "Xiaomi 12 Pro", "Xiaomi 12X", "Xiaomi 12 Lite", "Xiaomi 12S", "Xiaomi 12S Pro", "Xiaomi 12S Ultra",
    "Xiaomi 12T", "Xiaomi 12T Pro", "Xiaomi 13", "Xiaomi 13 Pro", "Xiaomi 13 Lite", "Xiaomi 13 Ultra", "Xiaomi 13T",
    "Xiaomi 13T Pro", "Xiaomi 14", "Xiaomi 14 Pro", "Xiaomi 14 Ultra", "Xiaomi 14 Civi", "Xiaomi 14T",
    "Xiaomi 14T Pro", "Xiaomi 15", "Xiaomi 15 Pro", "Xiaomi 15 Ultra", "Xiaomi 15T", "Xiaomi 15T Pro", "Xiaomi 17",
    "Xiaomi 17 Pro", "Xiaomi 17 Pro Max", "Xiaomi Civi", "Xiaomi Civi 2", "Xiaomi Civi 3", "Mi Note", "Mi Note Pro",
    "Mi Note 2", "Mi Note 3", "Mi Note 10", "Mi Note 10 Pro", "Mi Note 10 Lite", "Mi Max", "Mi Max 2", "Mi Max 3",
    "Mi Mix", "Mi Mix 2", "Mi Mix 2S", "Mi Mix 3", "Mi Mix 3 5G", "Mi Mix Alpha", "Xiaomi Mix 4", "Xiaomi Mix Fold",
    "Xiaomi Mix Fold 2", "Xiaomi Mix Fold 3", "Xiaomi Mix Fold 4", "Xiaomi Mix Flip", "Mi A1", "Mi A2", "Mi A2 Lite",
    "Mi A3", "Mi Play", "Mi CC9", "Mi CC9e", "Mi CC9 Pro",
};

// redmi: 162 models.
constexpr string_view REDMI[] = {
    "Redmi 1", "Redmi 1S", "Redmi 2", "Redmi 2 Prime", "Redmi 2A", "Redmi 3", "Redmi 3S", "Redmi 3S Prime",
    "Redmi 3X", "Redmi 4", "Redmi 4A", "Redmi 4X", "Redmi 4 Prime", "Redmi 5", "Redmi 5 Plus", "Redmi 5A", "Redmi 6",
    "Redmi 6A", "Redmi 6 Pro", "Redmi 7", "Redmi 7A", "Redmi 8", "Redmi 8A", "Redmi 9", "Redmi 9A", "Redmi 9C",
    "Redmi 9T", "Redmi 9 Prime", "Redmi 9 Power", "Redmi 9i", "Redmi 9 Activ", "Redmi 10", "Redmi 10 2022",
    "Redmi 10C", "Redmi 10A", "Redmi 10 Prime", "Redmi 10 Power", "Redmi 10 5G", "Redmi 11 Prime",
    "Redmi 11 Prime 5G", "Redmi 12", "Redmi 12 5G", "Redmi 12C", "Redmi 13", "Redmi 13 5G", "Redmi 13C",
    "Redmi 13C 5G", "Redmi 14C", "Redmi 14C 5G", "Redmi 15", "Redmi 15 5G", "Redmi 15C", "Redmi Y1", "Redmi Y1 Lite",
    "Redmi Y2", "Redmi Y3", "Redmi S2", "Redmi Go", "Redmi Note", "Redmi Note 4G", "Redmi Note Prime", "Redmi Note 2",
    "Redmi Note 3", "Redmi Note 4", "Redmi Note 4X", "Redmi Note 5", "Redmi Note 5 Pro", "Redmi Note 5A",
    "Redmi Note 6 Pro", "Redmi Note 7", "Redmi Note 7 Pro", "Redmi Note 7S", "Redmi Note 8", "Redmi Note 8 Pro",
    "Redmi Note 8T", "Redmi Note 9", "Redmi Note 9S", "Redmi Note 9 Pro", "Redmi Note 9 Pro Max", "Redmi Note 9 5G",
    "Redmi Note 9 Pro 5G", "Redmi Note 9T", "Redmi Note 10", "Redmi Note 10 Pro", "Redmi Note 10 Pro Max",
    "Redmi Note 10S", "Redmi Note 10 5G", "Redmi Note 10T 5G", "Redmi Note 10 Lite", "Redmi Note 10 Pro 5G",
    "Redmi Note 11", "Redmi Note 11S", "Redmi Note 11 Pro", "Redmi Note 11 Pro 5G", "Redmi Note 11 Pro+ 5G",
    "Redmi Note 11T 5G", "Redmi Note 11E", "Redmi Note 11SE", "Redmi Note 11T Pro", "Redmi Note 11R", "Redmi Note 12",
    "Redmi Note 12 5G", "Redmi Note 12 Pro", "Redmi Note 12 Pro+", "Redmi Note 12S", "Redmi Note 12 Turbo",
    "Redmi Note 12T Pro", "Redmi Note 12R", "Redmi Note 13", "Redmi Note 13 5G", "Redmi Note 13 Pro",
    "Redmi Note 13 Pro 5G", "Redmi Note 13 Pro+ 5G", "Redmi Note 13R", "Redmi Note 13R Pro", "Redmi Note 14",
    "Redmi Note 14 5G", "Redmi Note 14 Pro", "Redmi Note 14 Pro 5G", "Redmi Note 14 Pro+ 5G", "Redmi Note 14S",
    "Redmi Note 15", "Redmi Note 15 Pro", "Redmi Note 15 Pro+", "Redmi K20", "Redmi K20 Pro", "Redmi K30",
    "Redmi K30 5G", "Redmi K30 Pro", "Redmi K30 Ultra", "Redmi K30S", "Redmi K40", "Redmi K40 Pro", "Redmi K40 Pro+",
    "Redmi K40 Gaming", "Redmi K50", "Redmi K50 Pro", "Redmi K50 Gaming", "Redmi K50i", "Redmi K50 Ultra",
    "Redmi K60", "Redmi K60 Pro", "Redmi K60E", "Redmi K60 Ultra", "Redmi K70", "Redmi K70 Pro", "Redmi K70E",
    "Redmi K70 Ultra", "Redmi K80", "Redmi K80 Pro", "Redmi K80 Ultra", "Redmi Turbo 3", "Redmi Turbo 4",
    "Redmi Turbo 4 Pro", "Redmi A1", "Redmi A1+", "Redmi A2", "Redmi A2+", "Redmi A3", "Redmi A3x", "Redmi A4 5G",
    "Redmi A5",
};

// poco: 57 models.
constexpr string_view POCO[] = {
    "Pocophone F1", "Poco X2", "Poco F2 Pro", "Poco M2 Pro", "Poco X3", "Poco X3 NFC", "Poco M2", "Poco C3",
    "Poco M3", "Poco X3 Pro", "Poco F3", "Poco M3 Pro 5G", "Poco F3 GT", "Poco X3 GT", "Poco C31", "Poco M4 Pro 5G",
    "Poco M4 Pro", "Poco X4 Pro 5G", "Poco F4 GT", "Poco F4", "Poco M4 5G", "Poco X4 GT", "Poco C40", "Poco M5",
    "Poco M5s", "Poco C50", "Poco C55", "Poco X5", "Poco X5 Pro", "Poco F5", "Poco F5 Pro", "Poco M6 Pro 5G",
    "Poco C51", "Poco C65", "Poco M6 5G", "Poco X6", "Poco X6 Pro", "Poco X6 Neo", "Poco F6", "Poco F6 Pro",
    "Poco M6 Pro", "Poco M6", "Poco C61", "Poco M6 Plus", "Poco C75", "Poco C75 5G", "Poco M7 Pro 5G", "Poco X7",
    "Poco X7 Pro", "Poco F7", "Poco F7 Pro", "Poco F7 Ultra", "Poco M7", "Poco M7 5G", "Poco C71", "Poco M7 Plus",
    "Poco C85",
};

// oppo: 185 models.
constexpr string_view OPPO[] = {
    "Find", "Find 5", "Find 5 Mini", "N1", "N1 mini", "Find 7", "Find 7a", "R1", "R5", "R7", "R7 Plus", "R7s", "R9",
    "R9 Plus", "R9s", "R9s Plus", "R11", "R11 Plus", "R11s", "R11s Plus", "R15", "R15 Pro", "R17", "R17 Pro",
    "Find X", "Find X2", "Find X2 Pro", "Find X2 Lite", "Find X2 Neo", "Find X3", "Find X3 Pro", "Find X3 Lite",
    "Find X3 Neo", "Find X5", "Find X5 Pro", "Find X5 Lite", "Find N", "Find N2", "Find N2 Flip", "Find X6",
    "Find X6 Pro", "Find N3", "Find N3 Flip", "Find X7", "Find X7 Ultra", "Find X8", "Find X8 Pro", "Find N5",
    "Find X8 Ultra", "Find X9", "Find X9 Pro", "A37", "A39", "A57", "A71", "A77", "A83", "A3s", "A5", "A7", "A1k",
    "A5s", "A9", "A9 2020", "A5 2020", "A11k", "A12", "A15", "A15s", "A31", "A33", "A52", "A53", "A72", "A92", "A93",
    "A94", "A16", "A16k", "A54", "A74", "A95", "A55", "A76", "A96", "A17", "A17k", "A77s", "A78", "A98", "A18", "A38",
    "A58", "A79", "A59", "A60", "A3", "A3x", "A3 Pro", "A5 Pro", "A80", "A40", "A6 Pro", "F1", "F1 Plus", "F1s", "F3",
    "F3 Plus", "F5", "F7", "F9", "F9 Pro", "F11", "F11 Pro", "F15", "F17", "F17 Pro", "F19", "F19 Pro", "F19 Pro+",
    "F21 Pro", "F21s Pro", "F23", "F25 Pro", "F27", "F27 Pro+", "F29", "F29 Pro", "F31", "F31 Pro", "Reno",
    "Reno 10x Zoom", "Reno Z", "Reno2", "Reno2 Z", "Reno2 F", "Reno3", "Reno3 Pro", "Reno4", "Reno4 Pro", "Reno4 Z",
    "Reno4 Lite", "Reno5", "Reno5 Pro", "Reno5 Lite", "Reno5 Z", "Reno6", "Reno6 Pro", "Reno6 Z", "Reno7",
    "Reno7 Pro", "Reno7 Z", "Reno8", "Reno8 Pro", "Reno8 T", "Reno8 Lite", "Reno9", "Reno9 Pro+", "Reno10",
    "Reno10 Pro", "Reno10 Pro+", "Reno11", "Reno11 Pro", "Reno11 F", "Reno12", "Reno12 Pro", "Reno12 F", "Reno13",
    "Reno13 Pro", "Reno13 F", "Reno14", "Reno14 Pro", "Reno14 F", "Reno15", "Reno15 Pro", "K1", "K3", "K5", "K7",
    "K9", "K10", "K11", "K12", "K12x", "K13",
};

// vivo: 179 models.
constexpr string_view VIVO[] = {
    "X1", "X3", "X5", "X5 Max", "X6", "X6 Plus", "X7", "X7 Plus", "X9", "X9 Plus", "X9s", "X20", "X20 Plus", "X21",
    "X23", "X27", "X27 Pro", "X30", "X30 Pro", "X50", "X50 Pro", "X50 Pro+", "X60", "X60 Pro", "X60 Pro+", "X70",
    "X70 Pro", "X70 Pro+", "X80", "X80 Pro", "X90", "X90 Pro", "X90 Pro+", "X Fold", "X Fold2", "X Flip", "X100",
    "X100 Pro", "X100 Ultra", "X Fold3", "X Fold3 Pro", "X200", "X200 Pro", "X200 Pro mini", "X200 FE", "X Fold5",
    "X300", "X300 Pro", "NEX", "NEX S", "NEX 3", "Y53", "Y66", "Y69", "Y71", "Y81", "Y83", "Y91", "Y91i", "Y93",
    "Y95", "Y11", "Y12", "Y15", "Y17", "Y19", "Y20", "Y20s", "Y21", "Y21s", "Y30", "Y31", "Y50", "Y51", "Y52", "Y53s",
    "Y72 5G", "Y73", "Y75", "Y76 5G", "Y01", "Y02", "Y02s", "Y15s", "Y16", "Y22", "Y22s", "Y35", "Y36", "Y55", "Y56",
    "Y78", "Y100", "Y17s", "Y27", "Y27s", "Y28", "Y28s", "Y18", "Y38", "Y58", "Y200", "Y200 Pro", "Y300", "Y29",
    "Y19s", "Y39", "Y400", "V1", "V1 Max", "V3", "V3 Max", "V5", "V5 Plus", "V5s", "V7", "V7+", "V9", "V11",
    "V11 Pro", "V15", "V15 Pro", "V17", "V17 Pro", "V19", "V20", "V20 Pro", "V21", "V21e", "V23", "V23 Pro", "V23e",
    "V25", "V25 Pro", "V25e", "V27", "V27 Pro", "V27e", "V29", "V29 Pro", "V29e", "V30", "V30 Pro", "V30e", "V40",
    "V40 Pro", "V40e", "V50", "V50e", "V60", "S1", "S1 Pro", "S5", "S6", "S7", "S9", "S10", "S12", "S15", "S16",
    "S17", "S18", "S19", "S20", "T1", "T1 5G", "T1x", "T2", "T2x", "T3", "T3x", "T3 Ultra", "T4", "T4x", "T4 Ultra",
    "Z1 Pro", "Z1x", "U10", "U20",
};

// iqoo: 39 models.
constexpr string_view IQOO[] = {
    "iQOO", "iQOO Neo", "iQOO Pro", "iQOO Neo 855", "iQOO 3", "iQOO Neo3", "iQOO 5", "iQOO 5 Pro", "iQOO 7",
    "iQOO Neo5", "iQOO Z3", "iQOO 7 Legend", "iQOO Z5", "iQOO 8", "iQOO 8 Pro", "iQOO 9", "iQOO 9 Pro", "iQOO 9 SE",
    "iQOO Neo6", "iQOO Z6", "iQOO Z6 Pro", "iQOO Z6 Lite", "iQOO 9T", "iQOO Neo 7", "iQOO 11", "iQOO 11 Pro",
    "iQOO Z7", "iQOO Z7 Pro", "iQOO Neo 7 Pro", "iQOO 12", "iQOO 12 Pro", "iQOO Z9", "iQOO Z9x", "iQOO Neo 9 Pro",
    "iQOO Z9s", "iQOO 13", "iQOO Neo 10", "iQOO Z10", "iQOO 15",
};

// oneplus: 47 models.
constexpr string_view ONEPLUS[] = {
    "OnePlus One", "OnePlus 2", "OnePlus X", "OnePlus 3", "OnePlus 3T", "OnePlus 5", "OnePlus 5T", "OnePlus 6",
    "OnePlus 6T", "OnePlus 7", "OnePlus 7 Pro", "OnePlus 7T", "OnePlus 7T Pro", "OnePlus 8", "OnePlus 8 Pro",
    "OnePlus Nord", "OnePlus 8T", "OnePlus Nord N10 5G", "OnePlus Nord N100", "OnePlus 9", "OnePlus 9 Pro",
    "OnePlus 9R", "OnePlus Nord CE 5G", "OnePlus Nord N200 5G", "OnePlus Nord 2", "OnePlus 9RT", "OnePlus 10 Pro",
    "OnePlus Nord CE 2", "OnePlus 10R", "OnePlus Nord 2T", "OnePlus Nord CE 2 Lite", "OnePlus 10T",
    "OnePlus Nord N20 5G", "OnePlus 11", "OnePlus Nord CE 3 Lite", "OnePlus Nord 3", "OnePlus Nord CE 3",
    "OnePlus Open", "OnePlus 12", "OnePlus 12R", "OnePlus Nord CE 4", "OnePlus Nord 4", "OnePlus 13", "OnePlus 13R",
    "OnePlus 13s", "OnePlus Nord 5", "OnePlus 15",
};

// google: 45 models.
constexpr string_view GOOGLE[] = {
    "Nexus One", "Nexus S", "Galaxy Nexus", "Nexus 4", "Nexus 5", "Nexus 6", "Nexus 5X", "Nexus 6P", "Pixel",
    "Pixel XL", "Pixel 2", "Pixel 2 XL", "Pixel 3", "Pixel 3 XL", "Pixel 3a", "Pixel 3a XL", "Pixel 4", "Pixel 4 XL",
    "Pixel 4a", "Pixel 4a 5G", "Pixel 5", "Pixel 5a", "Pixel 6", "Pixel 6 Pro", "Pixel 6a", "Pixel 7", "Pixel 7 Pro",
    "Pixel 7a", "Pixel Fold", "Pixel 8", "Pixel 8 Pro", "Pixel 8a", "Pixel 9", "Pixel 9 Pro", "Pixel 9 Pro XL",
    "Pixel 9 Pro Fold", "Pixel 9a", "Pixel 10", "Pixel 10 Pro", "Pixel 10 Pro XL", "Pixel 10 Pro Fold", "Pixel 10a",
    "Pixel 11", "Pixel 11 Pro", "Pixel 11 Pro XL",
};

// huawei: 152 models.
constexpr string_view HUAWEI[] = {
    "Ascend P1", "Ascend D1", "Ascend G300", "Ascend Y300", "Ascend P2", "Ascend Mate", "Ascend P6", "Ascend G6",
    "Ascend Y530", "Ascend Mate2", "Ascend P7", "Ascend G7", "Ascend Mate7", "Ascend P7 mini", "P8", "P8 Lite",
    "P8max", "Mate S", "Mate 8", "G8", "P9", "P9 Plus", "P9 Lite", "Nova", "Nova Plus", "Mate 9", "Mate 9 Pro", "P10",
    "P10 Plus", "P10 Lite", "Nova 2", "Nova 2 Plus", "Nova 2i", "Mate 10", "Mate 10 Pro", "Mate 10 Lite", "P smart",
    "P20", "P20 Pro", "P20 Lite", "Nova 3", "Nova 3i", "Nova 3e", "Mate 20", "Mate 20 Pro", "Mate 20 X",
    "Mate 20 Lite", "P smart 2019", "P30", "P30 Pro", "P30 Lite", "Nova 4", "Nova 4e", "Nova 5T", "Mate X", "Mate 30",
    "Mate 30 Pro", "Nova 5", "Nova 5 Pro", "Nova 6", "Nova 7i", "P40", "P40 Pro", "P40 Pro+", "P40 Lite",
    "P40 Lite E", "P smart 2020", "Mate Xs", "Nova 7", "Nova 7 Pro", "Mate 40", "Mate 40 Pro", "Mate 40 Pro+",
    "Mate X2", "Nova 8", "Nova 8 Pro", "Nova 8i", "P50", "P50 Pro", "P50 Pocket", "Nova 9", "Nova 9 Pro", "Nova 9 SE",
    "Mate Xs 2", "Nova Y70", "Nova 10", "Nova 10 Pro", "Nova 10 SE", "Mate 50", "Mate 50 Pro", "Mate X3", "P60",
    "P60 Pro", "P60 Art", "Nova 11", "Nova 11 Pro", "Nova 11i", "Nova Y90", "Nova Y91", "Mate 60", "Mate 60 Pro",
    "Mate 60 Pro+", "Mate 60 RS", "Mate X5", "Nova 12", "Nova 12 Pro", "Nova 12 Ultra", "Nova 12s", "Nova 12i",
    "Pura 70", "Pura 70 Pro", "Pura 70 Ultra", "Nova Flip", "Mate XT", "Nova 13", "Nova 13 Pro", "Mate 70",
    "Mate 70 Pro", "Mate 70 Pro+", "Mate 70 RS", "Mate X6", "Nova 14", "Nova 14 Pro", "Nova 14 Ultra", "Pura 80",
    "Pura 80 Pro", "Pura 80 Ultra", "Pura X", "Mate XTs", "Mate 80", "Mate 80 Pro", "Mate 80 Pro Max", "Mate X7",
    "Y3", "Y5", "Y6", "Y7", "Y9", "Y5 2019", "Y6 2019", "Y7 2019", "Y9 2019", "Y6p", "Y7p", "Y8p", "Y9a", "Y9s",
    "Enjoy 10", "Enjoy 20", "Enjoy 50", "Enjoy 60", "Enjoy 70",
};

// honor: 118 models.
constexpr string_view HONOR[] = {
    "Honor 3C", "Honor 3X", "Honor 4X", "Honor 4C", "Honor 5X", "Honor 5C", "Honor 6", "Honor 6 Plus", "Honor 6X",
    "Honor 6A", "Honor 7", "Honor 7X", "Honor 7A", "Honor 7C", "Honor 7S", "Honor 8", "Honor 8 Pro", "Honor 8X",
    "Honor 8A", "Honor 8C", "Honor 8S", "Honor 9", "Honor 9 Lite", "Honor 9X", "Honor 9X Pro", "Honor 9A", "Honor 9C",
    "Honor 9S", "Honor 10", "Honor 10 Lite", "Honor 10i", "Honor 10X Lite", "Honor 20", "Honor 20 Pro",
    "Honor 20 Lite", "Honor 20i", "Honor 30", "Honor 30 Pro", "Honor 30 Pro+", "Honor 30S", "Honor 30i", "Honor 50",
    "Honor 50 Pro", "Honor 50 Lite", "Honor 60", "Honor 60 Pro", "Honor 70", "Honor 70 Pro", "Honor 80",
    "Honor 80 Pro", "Honor 90", "Honor 90 Pro", "Honor 90 Lite", "Honor 100", "Honor 100 Pro", "Honor 200",
    "Honor 200 Pro", "Honor 200 Lite", "Honor 300", "Honor 300 Pro", "Honor 400", "Honor 400 Pro", "Honor 400 Lite",
    "Honor 500", "Honor 500 Pro", "Honor View 10", "Honor View 20", "Honor Play", "Honor Play 4T", "Honor V30",
    "Honor V30 Pro", "Honor X10", "Honor X20", "Honor X30", "Honor X40", "Honor X50", "Honor X60", "Honor X6",
    "Honor X7", "Honor X8", "Honor X9", "Honor X6a", "Honor X7a", "Honor X8a", "Honor X9a", "Honor X5",
    "Honor X5 Plus", "Honor X6b", "Honor X7b", "Honor X8b", "Honor X9b", "Honor X7c", "Honor X8c", "Honor X9c",
    "Honor X9d", "Honor Magic", "Honor Magic 2", "Honor Magic3", "Honor Magic3 Pro", "Honor Magic4",
    "Honor Magic4 Pro", "Honor Magic4 Lite", "Honor Magic5", "Honor Magic5 Pro", "Honor Magic5 Lite", "Honor Magic6",
    "Honor Magic6 Pro", "Honor Magic6 Lite", "Honor Magic7 Pro", "Honor Magic7 Lite", "Honor Magic8",
    "Honor Magic8 Pro", "Honor Magic V", "Honor Magic Vs", "Honor Magic V2", "Honor Magic V Flip", "Honor Magic V3",
    "Honor Magic V5",
};

// realme: 121 models.
constexpr string_view REALME[] = {
    "Realme 1", "Realme 2", "Realme 2 Pro", "Realme C1", "Realme U1", "Realme 3", "Realme 3 Pro", "Realme C2",
    "Realme 3i", "Realme X", "Realme 5", "Realme 5 Pro", "Realme XT", "Realme X2", "Realme X2 Pro", "Realme 5s",
    "Realme 5i", "Realme C3", "Realme 6", "Realme 6 Pro", "Realme 6i", "Realme X50 Pro", "Realme X3",
    "Realme X3 SuperZoom", "Realme C11", "Realme C12", "Realme C15", "Realme 7", "Realme 7 Pro", "Realme 7i",
    "Realme Narzo 20", "Realme Narzo 20 Pro", "Realme Narzo 20A", "Realme C17", "Realme 7 5G", "Realme V3",
    "Realme X7", "Realme X7 Pro", "Realme C20", "Realme C21", "Realme C25", "Realme 8", "Realme 8 Pro", "Realme 8 5G",
    "Realme Narzo 30", "Realme Narzo 30A", "Realme Narzo 30 Pro 5G", "Realme GT", "Realme GT Master Edition",
    "Realme GT Neo2", "Realme C25s", "Realme 8i", "Realme 8s 5G", "Realme Narzo 50", "Realme Narzo 50A",
    "Realme Narzo 50i", "Realme 9", "Realme 9 Pro", "Realme 9 Pro+", "Realme 9i", "Realme 9 5G", "Realme C31",
    "Realme C35", "Realme C30", "Realme C33", "Realme GT 2", "Realme GT 2 Pro", "Realme GT Neo 3", "Realme GT Neo 3T",
    "Realme Narzo 50 Pro 5G", "Realme Narzo 50 5G", "Realme 10", "Realme 10 Pro", "Realme 10 Pro+", "Realme C55",
    "Realme GT3", "Realme Narzo N53", "Realme Narzo N55", "Realme Narzo 60", "Realme Narzo 60 Pro", "Realme 11",
    "Realme 11 Pro", "Realme 11 Pro+", "Realme 11x 5G", "Realme C51", "Realme C53", "Realme C67", "Realme 12",
    "Realme 12 Pro", "Realme 12 Pro+", "Realme 12+ 5G", "Realme 12x 5G", "Realme C65", "Realme C61", "Realme C63",
    "Realme Narzo 70", "Realme Narzo 70 Pro", "Realme Narzo N65", "Realme GT 6", "Realme GT 6T", "Realme 13",
    "Realme 13 Pro", "Realme 13 Pro+", "Realme 13+ 5G", "Realme C75", "Realme GT 7 Pro", "Realme 14 Pro",
    "Realme 14 Pro+", "Realme 14x", "Realme 14", "Realme C71", "Realme C73", "Realme Narzo 80 Pro",
    "Realme Narzo 80x", "Realme GT 7", "Realme GT 7T", "Realme 15", "Realme 15 Pro", "Realme 15T", "Realme C85",
    "Realme GT 8 Pro",
};

// nothing: 10 models.
constexpr string_view NOTHING[] = {
    "Phone (1)", "Phone (2)", "Phone (2a)", "Phone (2a) Plus", "Phone (3a)", "Phone (3a) Pro", "Phone (3)",
    "CMF Phone 1", "CMF Phone 2 Pro", "Phone (3a) Lite",
};

// sony: 94 models.
constexpr string_view SONY[] = {
    "Xperia X10", "Xperia X10 mini", "Xperia X8", "Xperia arc", "Xperia PLAY", "Xperia neo", "Xperia ray",
    "Xperia arc S", "Xperia S", "Xperia P", "Xperia U", "Xperia sola", "Xperia go", "Xperia acro S", "Xperia ion",
    "Xperia T", "Xperia V", "Xperia J", "Xperia E", "Xperia Z", "Xperia ZL", "Xperia SP", "Xperia L", "Xperia M",
    "Xperia Z Ultra", "Xperia Z1", "Xperia Z1 Compact", "Xperia E1", "Xperia T2 Ultra", "Xperia M2", "Xperia Z2",
    "Xperia E3", "Xperia M2 Aqua", "Xperia T3", "Xperia C3", "Xperia Z3", "Xperia Z3 Compact", "Xperia E4",
    "Xperia M4 Aqua", "Xperia C4", "Xperia Z3+", "Xperia Z5", "Xperia Z5 Compact", "Xperia Z5 Premium", "Xperia M5",
    "Xperia C5 Ultra", "Xperia X", "Xperia X Performance", "Xperia XA", "Xperia XA Ultra", "Xperia E5", "Xperia XZ",
    "Xperia X Compact", "Xperia XA1", "Xperia XA1 Ultra", "Xperia XZs", "Xperia XZ Premium", "Xperia L1",
    "Xperia XZ1", "Xperia XZ1 Compact", "Xperia XA2", "Xperia XA2 Ultra", "Xperia L2", "Xperia XZ2",
    "Xperia XZ2 Compact", "Xperia XZ2 Premium", "Xperia XA2 Plus", "Xperia XZ3", "Xperia 10", "Xperia 10 Plus",
    "Xperia L3", "Xperia 1", "Xperia 5", "Xperia 8", "Xperia 1 II", "Xperia 10 II", "Xperia L4", "Xperia 5 II",
    "Xperia Pro", "Xperia 1 III", "Xperia 5 III", "Xperia 10 III", "Xperia Pro-I", "Xperia 1 IV", "Xperia 5 IV",
    "Xperia 10 IV", "Xperia Ace III", "Xperia 1 V", "Xperia 5 V", "Xperia 10 V", "Xperia 1 VI", "Xperia 10 VI",
    "Xperia 1 VII", "Xperia 10 VII",
};

// motorola: 183 models.
constexpr string_view MOTOROLA[] = {
    "DynaTAC 8000X", "MicroTAC", "StarTAC", "Timeport", "V60", "T720", "V70", "RAZR V3", "ROKR E1", "SLVR L7",
    "PEBL U6", "RAZR V3i", "KRZR K1", "RAZR2 V8", "ROKR E8", "Z6", "Milestone", "Droid", "Backflip", "Cliq",
    "Droid X", "Droid 2", "Defy", "Flipout", "Atrix 4G", "Droid Bionic", "Droid Razr", "Droid Razr Maxx", "Defy+",
    "Atrix 2", "Razr i", "Razr HD", "Razr Maxx HD", "Moto X", "Moto G", "Moto E", "Moto G 4G", "Moto X (2nd Gen)",
    "Moto G (2nd Gen)", "Moto E (2nd Gen)", "Moto Maxx", "Nexus 6", "Moto X Play", "Moto X Style", "Moto G (3rd Gen)",
    "Moto X Force", "Moto G4", "Moto G4 Plus", "Moto G4 Play", "Moto Z", "Moto Z Force", "Moto Z Play", "Moto E3",
    "Moto M", "Moto G5", "Moto G5 Plus", "Moto E4", "Moto E4 Plus", "Moto C", "Moto C Plus", "Moto Z2 Play",
    "Moto Z2 Force", "Moto G5S", "Moto G5S Plus", "Moto X4", "Moto E5", "Moto E5 Plus", "Moto E5 Play", "Moto G6",
    "Moto G6 Plus", "Moto G6 Play", "Moto Z3", "Moto Z3 Play", "Motorola One", "Motorola One Power", "Moto G7",
    "Moto G7 Plus", "Moto G7 Power", "Moto G7 Play", "Motorola One Vision", "Motorola One Action", "Moto E6",
    "Moto E6 Plus", "Moto Z4", "Motorola One Zoom", "Moto G8 Plus", "Moto E6 Play", "Motorola One Macro",
    "Motorola Razr (2019)", "Moto G8", "Moto G8 Power", "Moto G8 Play", "Moto G Stylus", "Moto G Power",
    "Motorola Edge", "Motorola Edge+", "Moto G8 Power Lite", "Motorola One Fusion", "Motorola One Fusion+",
    "Moto E (2020)", "Moto G 5G Plus", "Moto G9 Play", "Moto G9 Plus", "Moto E7 Plus", "Motorola Razr 5G",
    "Moto G9 Power", "Moto E7", "Moto G 5G", "Moto G10", "Moto G30", "Moto G100", "Moto G50", "Moto G20",
    "Moto E7 Power", "Moto G60", "Moto G40 Fusion", "Moto E20", "Moto E40", "Moto G60s", "Moto G31", "Moto G41",
    "Moto G51 5G", "Moto G71 5G", "Moto G200 5G", "Motorola Edge 20", "Motorola Edge 20 Pro", "Motorola Edge 20 Lite",
    "Moto G22", "Moto G52", "Moto G82 5G", "Motorola Edge 30", "Motorola Edge 30 Pro", "Motorola Edge 30 Ultra",
    "Motorola Edge 30 Fusion", "Motorola Edge 30 Neo", "Motorola Razr 2022", "Moto E22", "Moto E32", "Moto G62 5G",
    "Moto G72", "Moto G32", "Moto G13", "Moto G23", "Moto G53 5G", "Moto G73 5G", "Moto E13", "Motorola Edge 40",
    "Motorola Edge 40 Pro", "Motorola Edge 40 Neo", "Motorola Razr 40", "Motorola Razr 40 Ultra", "Moto G54 5G",
    "Moto G84 5G", "Moto G14", "Moto G24", "Moto G24 Power", "Moto G34 5G", "Moto G04", "Moto G64 5G", "Moto G85 5G",
    "Motorola Edge 50 Pro", "Motorola Edge 50 Ultra", "Motorola Edge 50 Fusion", "Motorola Edge 50",
    "Motorola Edge 50 Neo", "Motorola Razr 50", "Motorola Razr 50 Ultra", "Moto G35 5G", "Moto G55 5G", "Moto G05",
    "Moto G15", "Moto G75 5G", "Moto G45 5G", "Motorola Edge 60", "Motorola Edge 60 Pro", "Motorola Edge 60 Fusion",
    "Motorola Edge 60 Stylus", "Motorola Razr 60", "Motorola Razr 60 Ultra", "Moto G56 5G", "Moto G86 5G", "Moto G06",
    "Motorola Edge 70",
};

// nokia: 219 models.
constexpr string_view NOKIA[] = {
    "Mobira Cityman 900", "Nokia 2110", "Nokia 1610", "Nokia 8110", "Nokia 6110", "Nokia 5110", "Nokia 3110",
    "Nokia 6150", "Nokia 3210", "Nokia 7110", "Nokia 8210", "Nokia 3310", "Nokia 8250", "Nokia 6210", "Nokia 8850",
    "Nokia 3330", "Nokia 5210", "Nokia 6310", "Nokia 8310", "Nokia 7650", "Nokia 6310i", "Nokia 3510i", "Nokia 6610",
    "Nokia 7210", "Nokia 3650", "Nokia 6100", "Nokia 2100", "Nokia N-Gage", "Nokia 1100", "Nokia 3100", "Nokia 6600",
    "Nokia 6230", "Nokia 7610", "Nokia 2600", "Nokia 6630", "Nokia 6680", "Nokia 1110", "Nokia 6230i", "Nokia N70",
    "Nokia N90", "Nokia 6280", "Nokia E61", "Nokia N73", "Nokia N80", "Nokia N91", "Nokia N93", "Nokia 1200",
    "Nokia 3110 classic", "Nokia 5300", "Nokia 6300", "Nokia E65", "Nokia N95", "Nokia N76", "Nokia 8800",
    "Nokia E51", "Nokia E90 Communicator", "Nokia N81", "Nokia N82", "Nokia 6500 slide", "Nokia 5310 XpressMusic",
    "Nokia N95 8GB", "Nokia N78", "Nokia E71", "Nokia 5800 XpressMusic", "Nokia N96", "Nokia 6700 classic",
    "Nokia 2700 classic", "Nokia E63", "Nokia N85", "Nokia N86 8MP", "Nokia E72", "Nokia N97", "Nokia N97 mini",
    "Nokia N900", "Nokia 5230", "Nokia X6", "Nokia C3", "Nokia C5", "Nokia C6", "Nokia C7", "Nokia E5", "Nokia E7",
    "Nokia N8", "Nokia X2", "Nokia X3", "Nokia 500", "Nokia 600", "Nokia 700", "Nokia N9", "Nokia Asha 200",
    "Nokia Asha 201", "Nokia Asha 300", "Nokia Asha 302", "Nokia Asha 303", "Nokia Asha 305", "Nokia Asha 308",
    "Nokia Asha 311", "Nokia Asha 501", "Nokia Asha 502", "Nokia Asha 503", "Nokia Asha 230", "Nokia 808 PureView",
    "Nokia 105", "Nokia 106", "Nokia 107", "Nokia 108", "Nokia 130", "Nokia 150", "Nokia 216", "Nokia 220",
    "Nokia 225", "Nokia 230", "Nokia X", "Nokia X+", "Nokia XL", "Nokia X2 (2014)", "Lumia 710", "Lumia 800",
    "Lumia 900", "Lumia 610", "Lumia 510", "Lumia 505", "Lumia 620", "Lumia 820", "Lumia 920", "Lumia 720",
    "Lumia 520", "Lumia 925", "Lumia 928", "Lumia 1020", "Lumia 625", "Lumia 1320", "Lumia 1520", "Lumia 525",
    "Lumia 630", "Lumia 635", "Lumia 930", "Lumia Icon", "Lumia 530", "Lumia 730", "Lumia 735", "Lumia 830",
    "Nokia 6", "Nokia 5", "Nokia 3", "Nokia 3310 (2017)", "Nokia 8", "Nokia 2", "Nokia 7", "Nokia 8 Sirocco",
    "Nokia 7 Plus", "Nokia 6.1", "Nokia 1", "Nokia 8110 4G", "Nokia 5.1", "Nokia 3.1", "Nokia 2.1", "Nokia 6.1 Plus",
    "Nokia 5.1 Plus", "Nokia 7.1", "Nokia 3.1 Plus", "Nokia 8.1", "Nokia 1 Plus", "Nokia 9 PureView", "Nokia 4.2",
    "Nokia 3.2", "Nokia 2.2", "Nokia 6.2", "Nokia 7.2", "Nokia 2.3", "Nokia 800 Tough", "Nokia 2720 Flip",
    "Nokia 8.3 5G", "Nokia 5.3", "Nokia 1.3", "Nokia 5310 (2020)", "Nokia 2.4", "Nokia 3.4", "Nokia C1", "Nokia C2",
    "Nokia C3 (2020)", "Nokia 5.4", "Nokia 1.4", "Nokia X10", "Nokia X20", "Nokia G10", "Nokia G20", "Nokia C10",
    "Nokia C20", "Nokia C30", "Nokia XR20", "Nokia 6310 (2021)", "Nokia T20", "Nokia G50", "Nokia X100", "Nokia G21",
    "Nokia G11", "Nokia C21", "Nokia C21 Plus", "Nokia G400 5G", "Nokia C100", "Nokia C200", "Nokia X30 5G",
    "Nokia G60 5G", "Nokia C31", "Nokia G11 Plus", "Nokia 8210 4G", "Nokia 2660 Flip", "Nokia C12", "Nokia C32",
    "Nokia G22", "Nokia X31", "Nokia G42 5G", "Nokia C22", "Nokia XR21", "Nokia G310 5G", "Nokia C300", "Nokia C110",
    "Nokia 3210 (2024)",
};

// tecno: 107 models.
constexpr string_view TECNO[] = {
    "Camon C8", "Camon C9", "Camon CX", "Camon X", "Camon X Pro", "Camon i", "Camon 11", "Camon 11 Pro",
    "Camon iClick", "Camon 12", "Camon 12 Pro", "Camon 15", "Camon 15 Air", "Camon 15 Premier", "Camon 16",
    "Camon 16 Premier", "Camon 16 SE", "Camon 17", "Camon 17P", "Camon 17 Pro", "Camon 18", "Camon 18P",
    "Camon 18 Premier", "Camon 19", "Camon 19 Pro", "Camon 19 Neo", "Camon 20", "Camon 20 Pro", "Camon 20 Premier 5G",
    "Camon 30", "Camon 30 Pro 5G", "Camon 30 Premier 5G", "Camon 30S", "Camon 40", "Camon 40 Pro",
    "Camon 40 Premier 5G", "Spark K7", "Spark 2", "Spark 3", "Spark 3 Pro", "Spark 4", "Spark Go", "Spark 5",
    "Spark 5 Pro", "Spark 6", "Spark 6 Go", "Spark 7", "Spark 7 Pro", "Spark 7T", "Spark 8", "Spark 8C", "Spark 8P",
    "Spark 8 Pro", "Spark 9", "Spark 9 Pro", "Spark 9T", "Spark 10", "Spark 10C", "Spark 10 Pro", "Spark 20",
    "Spark 20C", "Spark 20 Pro", "Spark 20 Pro+", "Spark Go 2024", "Spark 30", "Spark 30C", "Spark 30 Pro",
    "Spark 40", "Spark 40 Pro", "Spark Go 2", "Spark Go 5G", "Pop 2", "Pop 2 Power", "Pop 3", "Pop 4", "Pop 5",
    "Pop 5 LTE", "Pop 6", "Pop 6 Pro", "Pop 7", "Pop 7 Pro", "Pop 8", "Pop 9", "Pop 9 5G", "Pova", "Pova 2",
    "Pova Neo", "Pova 3", "Pova 4", "Pova 4 Pro", "Pova 5", "Pova 5 Pro", "Pova 6 Pro", "Pova 6 Neo", "Pova 7",
    "Pova 7 Pro", "Phantom 6", "Phantom 6 Plus", "Phantom 8", "Phantom 9", "Phantom X", "Phantom X2",
    "Phantom X2 Pro", "Phantom V Fold", "Phantom V Flip", "Phantom V Fold2", "Phantom V Flip2",
};

// infinix: 80 models.
constexpr string_view INFINIX[] = {
    "Hot", "Hot 2", "Zero", "Zero 2", "Zero 3", "Hot 3", "Note 2", "Hot 4", "Note 3", "Zero 4", "Zero 4 Plus",
    "Hot S", "Hot 5", "Note 4", "Note 4 Pro", "Zero 5", "Zero 5 Pro", "Hot 6", "Hot 6 Pro", "Hot S3", "Note 5",
    "Hot 7", "Hot 7 Pro", "S4", "Hot 8", "Note 6", "Zero 6", "S5", "S5 Pro", "Hot 9", "Hot 9 Pro", "Note 7",
    "Smart 4", "Smart 5", "Hot 10", "Hot 10 Play", "Zero 8", "Note 8", "Hot 11", "Hot 11 Play", "Note 10",
    "Note 10 Pro", "Note 11", "Note 11 Pro", "Zero X Pro", "Smart 6", "Hot 12", "Hot 12 Play", "Note 12",
    "Note 12 Pro", "Zero Ultra", "Zero 20", "Smart 7", "Hot 20", "Hot 20 5G", "Hot 30", "Hot 30i", "Hot 30 Play",
    "Note 30", "Note 30 Pro", "Zero 30 5G", "Smart 8", "Hot 40", "Hot 40 Pro", "Hot 40i", "Note 40", "Note 40 Pro",
    "GT 10 Pro", "GT 20 Pro", "Zero 40", "Zero Flip", "Smart 9", "Hot 50", "Hot 50 Pro+", "Note 50", "Note 50 Pro",
    "GT 30 Pro", "Hot 60", "Hot 60 Pro+", "Smart 10",
};

// itel: 64 models.
constexpr string_view ITEL[] = {
    "it1508", "it1516 Plus", "it1520", "Wish A21", "S11", "S11 Plus", "S12", "S13", "S21", "S31", "S32", "S41", "S42",
    "A11", "A12", "A13", "A14", "A15", "A16", "A20", "A22", "A23", "A25", "A32F", "A33", "A36", "A44", "A46", "A47",
    "A48", "A26", "A37", "A49", "A27", "A58", "A60", "A70", "Vision 1", "Vision 1 Pro", "Vision 2", "Vision 3",
    "Vision 3 Plus", "P33", "P36", "P37", "P38", "P40", "P55", "P65", "S23", "S23+", "S24", "A50", "A80", "S25",
    "S25 Ultra", "City 100", "A95 5G", "Zeno 10", "A90", "A05s", "RS4", "P55 5G", "P55+",
};

// asus: 60 models.
constexpr string_view ASUS[] = {
    "PadFone", "PadFone 2", "PadFone Infinity", "Fonepad Note 6", "Zenfone 4", "Zenfone 5", "Zenfone 6", "PadFone S",
    "Zenfone 2", "Zenfone 2 Laser", "Zenfone Selfie", "Zenfone Max", "Zenfone Zoom", "Zenfone Go", "Zenfone 3",
    "Zenfone 3 Deluxe", "Zenfone 3 Ultra", "Zenfone 3 Max", "Zenfone 3 Zoom", "Zenfone 3 Laser", "Zenfone AR",
    "Zenfone Live", "Zenfone 4 Max", "Zenfone 4 Selfie", "Zenfone 4 Selfie Pro", "Zenfone 4 Pro", "Zenfone V",
    "Zenfone Max Plus (M1)", "Zenfone 5Z", "Zenfone 5 (2018)", "Zenfone 5 Lite", "Zenfone Max (M1)",
    "Zenfone Max Pro (M1)", "Zenfone Live (L1)", "Zenfone Lite (L1)", "ROG Phone", "Zenfone Max (M2)",
    "Zenfone Max Pro (M2)", "Zenfone 6 (2019)", "ROG Phone II", "ROG Phone 3", "Zenfone 7", "Zenfone 7 Pro",
    "ROG Phone 5", "ROG Phone 5s", "Zenfone 8", "Zenfone 8 Flip", "ROG Phone 6", "ROG Phone 6 Pro", "Zenfone 9",
    "ROG Phone 6D", "ROG Phone 7", "ROG Phone 7 Ultimate", "Zenfone 10", "ROG Phone 8", "ROG Phone 8 Pro",
    "Zenfone 11 Ultra", "ROG Phone 9", "ROG Phone 9 Pro", "Zenfone 12 Ultra",
};

// zte: 86 models.
constexpr string_view ZTE[] = {
    "Blade", "Racer", "Skate", "Libra", "Blade II", "Grand X", "Grand Era", "Nubia Z5", "Grand S", "Blade III",
    "Grand Memo", "Nubia Z5S", "Blade Q", "Grand S II", "Nubia Z7", "Blade L2", "Blade Vec 4G", "Nubia Z9",
    "Blade S6", "Blade A452", "Axon", "Axon 7", "Axon 7 mini", "Blade V7", "Blade A510", "Blade V8", "Blade V8 Pro",
    "Nubia Z17", "Blade A6", "Axon M", "Blade V9", "Blade A7", "Nubia Red Magic", "Nubia X", "Axon 9 Pro",
    "Blade V10", "Blade A5 (2019)", "Blade A3 (2020)", "Axon 10 Pro", "Nubia Red Magic 3", "Nubia Red Magic 3S",
    "Blade A7s", "Blade V2020", "Blade A51", "Axon 11", "Axon 20 5G", "Nubia Red Magic 5G", "Nubia Red Magic 5S",
    "Nubia Red Magic 6", "Nubia Red Magic 6 Pro", "Blade A71", "Blade V30", "Blade A31", "Blade A52", "Axon 30",
    "Axon 30 Ultra", "Nubia Red Magic 7", "Nubia Red Magic 7 Pro", "Nubia Red Magic 7S Pro", "Blade A72", "Blade V40",
    "Blade A53", "Axon 40 Ultra", "Nubia Z40 Pro", "Nubia Red Magic 8 Pro", "Nubia Red Magic 8S Pro", "Blade A73",
    "Blade V50", "Blade A54", "Nubia Z50", "Nubia Z50 Ultra", "Nubia Flip", "Nubia Focus", "Nubia Music", "Nubia Neo",
    "Nubia Red Magic 9 Pro", "Nubia Z60 Ultra", "Blade A35", "Blade A55", "Blade A75", "Blade V60", "Nubia Flip 2",
    "Nubia Red Magic 10 Pro", "Nubia Z70 Ultra", "Nubia Neo 3", "Nubia Red Magic 11 Pro",
};

// lenovo: 49 models.
constexpr string_view LENOVO[] = {
    "K900", "S850", "S860", "A536", "Vibe Z2 Pro", "Vibe X2", "P70", "S60", "S90", "A6000", "A1000", "A2010", "A7000",
    "K3 Note", "Vibe C", "Vibe S1", "Vibe P1", "Vibe K4 Note", "Vibe K5", "Vibe K5 Plus", "Vibe Shot", "Vibe X3",
    "Phab 2 Pro", "K6 Power", "K6 Note", "P2", "K8 Note", "K8 Plus", "K5 Play", "K5 Note", "S5", "K320t", "Z5",
    "Z5 Pro", "Z5s", "Z6", "Z6 Pro", "K10 Note", "A6 Note", "K9", "Legion Phone Duel", "Legion Phone Duel 2",
    "Legion Y90", "Legion Y70", "K14", "K14 Plus", "K14 Note", "A5", "A7",
};

// meizu: 50 models.
constexpr string_view MEIZU[] = {
    "M8", "M9", "MX", "MX2", "MX3", "MX4", "MX4 Pro", "M1 Note", "M1", "M2 Note", "M2", "MX5", "Pro 5", "M3 Note",
    "M3", "Pro 6", "M3s", "MX6", "M5", "M5 Note", "Pro 6 Plus", "Pro 7", "Pro 7 Plus", "M6 Note", "Meizu 15",
    "Meizu 15 Plus", "Meizu 16th", "Meizu 16th Plus", "X8", "Meizu Note 8", "Meizu Note 9", "Meizu 16s", "Meizu 16Xs",
    "Meizu 16s Pro", "Meizu 17", "Meizu 17 Pro", "Meizu 18", "Meizu 18 Pro", "Meizu 18s", "Meizu 18s Pro",
    "Meizu 18X", "Meizu 20", "Meizu 20 Pro", "Meizu 20 Infinity", "Meizu 21", "Meizu 21 Pro", "Meizu 21 Note",
    "mblu 21", "Meizu Lucky 08", "Meizu 22",
};

// htc: 89 models.
constexpr string_view HTC[] = {
    "HTC Dream", "HTC Magic", "HTC Hero", "HTC Tattoo", "HTC Touch Diamond", "HTC Touch Pro", "HTC Touch HD",
    "HTC HD2", "HTC Legend", "HTC Desire", "HTC Wildfire", "HTC Droid Incredible", "HTC Evo 4G", "HTC Aria",
    "HTC Desire HD", "HTC Desire Z", "HTC 7 Mozart", "HTC 7 Trophy", "HTC HD7", "HTC Incredible S", "HTC Desire S",
    "HTC Wildfire S", "HTC ChaCha", "HTC Salsa", "HTC Sensation", "HTC Evo 3D", "HTC Flyer", "HTC Sensation XE",
    "HTC Rhyme", "HTC Titan", "HTC Radar", "HTC Rezound", "HTC Sensation XL", "HTC One X", "HTC One S", "HTC One V",
    "HTC Desire C", "HTC Desire X", "HTC Windows Phone 8X", "HTC Windows Phone 8S", "HTC Droid DNA", "HTC Butterfly",
    "HTC One", "HTC First", "HTC One mini", "HTC One Max", "HTC Desire 500", "HTC Desire 601", "HTC Desire 816",
    "HTC One (M8)", "HTC One mini 2", "HTC Desire 510", "HTC Desire 610", "HTC Desire Eye", "HTC Butterfly 2",
    "HTC One (E8)", "HTC One M9", "HTC One M9+", "HTC One E9+", "HTC Desire 626", "HTC Desire 820", "HTC One A9",
    "HTC Butterfly 3", "HTC Desire 530", "HTC Desire 630", "HTC 10", "HTC 10 evo", "HTC Desire 10 Pro",
    "HTC Desire 10 Lifestyle", "HTC U Ultra", "HTC U Play", "HTC U11", "HTC U11+", "HTC U11 Life", "HTC Desire 12",
    "HTC Desire 12+", "HTC U12+", "HTC U12 Life", "HTC Exodus 1", "HTC Desire 19+", "HTC U19e", "HTC Wildfire X",
    "HTC Desire 20 Pro", "HTC U20 5G", "HTC Desire 21 Pro 5G", "HTC Desire 22 Pro", "HTC U23", "HTC U23 Pro",
    "HTC U24 Pro",
};

// lg: 90 models.
constexpr string_view LG[] = {
    "LG Chocolate", "LG Shine", "LG Prada", "LG Viewty", "LG Optimus One", "LG Optimus 2X", "LG Optimus Black",
    "LG Optimus 3D", "LG Optimus Me", "LG Optimus L3", "LG Optimus L5", "LG Optimus L7", "LG Optimus 4X HD",
    "LG Optimus Vu", "LG Optimus G", "LG Nexus 4", "LG Optimus L9", "LG Optimus G Pro", "LG Optimus L7 II",
    "LG Optimus F5", "LG G2", "LG G2 mini", "LG Nexus 5", "LG G Flex", "LG G Pro 2", "LG L70", "LG L90", "LG G3",
    "LG G3 Beat", "LG G Flex2", "LG G4", "LG G4c", "LG G4 Stylus", "LG Magna", "LG Spirit", "LG Leon", "LG Joy",
    "LG V10", "LG Nexus 5X", "LG K4", "LG K8", "LG K10", "LG X power", "LG X screen", "LG Stylus 2", "LG G5",
    "LG V20", "LG K4 (2017)", "LG K8 (2017)", "LG K10 (2017)", "LG Stylus 3", "LG G6", "LG Q6", "LG V30",
    "LG X power2", "LG K9", "LG K11", "LG Q7", "LG Stylo 4", "LG G7 ThinQ", "LG G7 One", "LG G7 Fit", "LG V35 ThinQ",
    "LG V40 ThinQ", "LG Q Stylus", "LG K12+", "LG K40", "LG K50", "LG Q60", "LG G8 ThinQ", "LG G8s ThinQ",
    "LG V50 ThinQ", "LG G8X ThinQ", "LG K40S", "LG K50S", "LG Stylo 5", "LG Q70", "LG K41S", "LG K51S", "LG K61",
    "LG Velvet", "LG V60 ThinQ", "LG Stylo 6", "LG K42", "LG K52", "LG K62", "LG K92 5G", "LG Wing", "LG Q92 5G",
    "LG K22",
};

// blackberry: 48 models.
constexpr string_view BLACKBERRY[] = {
    "BlackBerry 850", "BlackBerry 957", "BlackBerry 5810", "BlackBerry 6230", "BlackBerry 7230", "BlackBerry 7290",
    "BlackBerry 8700", "BlackBerry Pearl 8100", "BlackBerry Curve 8300", "BlackBerry 8800", "BlackBerry Pearl 8220",
    "BlackBerry Bold 9000", "BlackBerry Curve 8900", "BlackBerry Storm 9500", "BlackBerry Tour 9630",
    "BlackBerry Storm2 9550", "BlackBerry Curve 8520", "BlackBerry Bold 9700", "BlackBerry Pearl 3G 9100",
    "BlackBerry Curve 3G 9300", "BlackBerry Torch 9800", "BlackBerry Bold 9780", "BlackBerry Style 9670",
    "BlackBerry Bold 9900", "BlackBerry Torch 9810", "BlackBerry Torch 9860", "BlackBerry Curve 9360",
    "BlackBerry Curve 9320", "BlackBerry Curve 9220", "BlackBerry Z10", "BlackBerry Q10", "BlackBerry Q5",
    "BlackBerry 9720", "BlackBerry Z30", "BlackBerry Z3", "BlackBerry Porsche Design P'9983", "BlackBerry Passport",
    "BlackBerry Classic", "BlackBerry Leap", "BlackBerry Passport Silver Edition", "BlackBerry Priv",
    "BlackBerry DTEK50", "BlackBerry DTEK60", "BlackBerry KEYone", "BlackBerry Aurora", "BlackBerry Motion",
    "BlackBerry KEY2", "BlackBerry KEY2 LE",
};

// tcl: 45 models.
constexpr string_view TCL[] = {
    "TCL 560", "TCL Plex", "TCL 10L", "TCL 10 Pro", "TCL 10 5G", "TCL 10 Plus", "TCL 10 SE", "TCL 20 5G",
    "TCL 20 Pro 5G", "TCL 20L", "TCL 20L+", "TCL 20 SE", "TCL 20E", "TCL 20Y", "TCL 20R 5G", "TCL 20 XE", "TCL 20B",
    "TCL 30", "TCL 30+", "TCL 30 5G", "TCL 30 V 5G", "TCL 30 XE 5G", "TCL 30 SE", "TCL 30E", "TCL 305", "TCL 306",
    "TCL 405", "TCL 406", "TCL 408", "TCL 40 SE", "TCL 40 XE 5G", "TCL 40 R 5G", "TCL 40 NxtPaper",
    "TCL 40 NxtPaper 5G", "TCL 403", "TCL 50 5G", "TCL 50 SE", "TCL 50 XL 5G", "TCL 50 Pro NxtPaper", "TCL 501",
    "TCL 505", "TCL 60 XE NxtPaper", "TCL 60 SE NxtPaper", "TCL NxtPaper 60 Ultra", "TCL 610",
};

// alcatel: 71 models.
constexpr string_view ALCATEL[] = {
    "One Touch Club", "One Touch 535", "One Touch 715", "One Touch 708", "One Touch 990", "One Touch 918",
    "One Touch 991", "One Touch 995", "One Touch Pop C1", "One Touch Pop C3", "One Touch Pop C5", "One Touch Pop C7",
    "One Touch Pop C9", "One Touch Idol", "One Touch Idol Ultra", "One Touch Idol X", "One Touch Idol Mini",
    "One Touch Idol S", "One Touch Idol 2", "One Touch Idol 2 Mini", "One Touch Idol 2 S", "One Touch Pop S3",
    "One Touch Pop S7", "One Touch Pop 2", "One Touch Pixi 3", "One Touch Flash", "One Touch Hero",
    "One Touch Hero 2", "Idol 3", "Pop 3", "Pop Star", "Pixi 4", "Idol 4", "Idol 4S", "Pop 4", "Pop 4 Plus", "Pop 4S",
    "Shine Lite", "A3", "A5 LED", "A7", "U5", "Idol 5", "Idol 5S", "A3 XL", "Alcatel A30 Fierce", "1X", "3", "3X",
    "5", "3V", "1", "1C", "5V", "1S", "1V", "3L", "1SE", "1B", "3X (2020)", "1S (2021)", "1L (2021)", "1V (2021)",
    "1B (2022)", "1L Pro", "3L (2021)", "Alcatel 3080", "Alcatel 2053", "Alcatel 2057", "Alcatel V3 Ultra",
    "Alcatel V3 Pro",
};

// lava: 57 models.
constexpr string_view LAVA[] = {
    "Iris N400", "Iris 402", "Iris 504q", "Iris Pro 30", "Iris X1", "Iris Fuel 60", "Iris X8", "Iris Atom",
    "Pixel V1", "Pixel V2", "Iris X10", "Iris 820", "A97", "X81", "X50", "Z25", "Z10", "A48", "A72", "X28", "Z60",
    "Z61", "Z70", "Z80", "Z81", "Z90", "Z91", "Z92", "Z53", "Z62", "Z66", "Z71", "Z93", "Z1", "Z2", "Z4", "Z6",
    "Agni 5G", "Blaze", "Blaze Pro", "Blaze 5G", "Yuva 2 Pro", "Yuva 3", "Agni 2 5G", "Blaze Curve 5G", "Storm 5G",
    "O2", "Yuva Star", "Blaze Duo 5G", "Agni 3", "Blaze X 5G", "Bold 5G", "Yuva 4", "Shark 5G", "Storm Play",
    "Blaze AMOLED 2 5G", "Agni 4",
};

// micromax: 57 models.
constexpr string_view MICROMAX[] = {
    "X1i", "Q5", "A60", "Superfone Pixel A90", "Ninja A89", "Canvas A100", "Canvas 2 A110", "Canvas HD A116",
    "Canvas Doodle A111", "Canvas 4 A210", "Bolt A35", "Canvas Turbo A250", "Canvas Knight A350", "Canvas Fire A093",
    "Canvas Gold A300", "Canvas Nitro A310", "Canvas Doodle 3 A102", "Unite 2 A106", "Canvas Selfie A255",
    "Canvas Xpress A99", "Canvas Spark Q380", "Canvas Juice 2 AQ5001", "Canvas Sliver 5 Q450", "Canvas Knight 2 E471",
    "Canvas Fire 4 A107", "Canvas Xpress 2 E313", "Canvas Blaze 4G Q400", "Canvas Amaze Q395", "Canvas Mega E353",
    "Canvas Play Q355", "Canvas 5 E481", "Canvas Pulse 4G E451", "Canvas 6", "Canvas 6 Pro E484", "Canvas Evok E483",
    "Canvas 2 (2017)", "Canvas Infinity", "Canvas Infinity Pro", "Canvas Selfie 3", "Bharat 2", "Bharat 3",
    "Bharat 4", "Bharat 5", "Bharat 5 Pro", "Bharat Go", "Canvas Infinity Life", "Spark Go", "Infinity N11",
    "Infinity N12", "iOne", "iOne Note", "In Note 1", "In 1b", "In 1", "In Note 2", "In 2b", "In 2c",
};

// gionee: 45 models.
constexpr string_view GIONEE[] = {
    "Elife E3", "Elife E5", "Elife E6", "Ctrl V4", "Pioneer P3", "Elife E7", "Elife E7 Mini", "Pioneer P4",
    "Elife S5.5", "Elife S5.1", "Marathon M3", "Elife E8", "Elife S7", "Marathon M4", "Marathon M5", "Elife S Plus",
    "Pioneer P5W", "Marathon M5 Plus", "S6", "F103", "M5 Lite", "S6s", "P7 Max", "S6 Pro", "A1", "A1 Plus", "M6",
    "F103 Pro", "X1", "A1 Lite", "M7 Power", "M7", "S11", "S11 Lite", "F205", "F6", "S10", "S10 Lite", "M7 Plus",
    "F10", "S11S", "M11", "Max", "Max Pro", "F8 Neo",
};

// cat: 21 models.
constexpr string_view CAT[] = {
    "Cat B15", "Cat B15Q", "Cat S50", "Cat B100", "Cat S40", "Cat S30", "Cat S60", "Cat B30", "Cat S31", "Cat S41",
    "Cat S61", "Cat S48c", "Cat S42", "Cat S52", "Cat B26", "Cat S62 Pro", "Cat S42 H+", "Cat S22 Flip", "Cat S53",
    "Cat S75", "Cat B40",
};

// doogee: 46 models.
constexpr string_view DOOGEE[] = {
    "Voyager DG300", "Valencia DG800", "Turbo DG2014", "Nova Y100X", "F3 Pro", "X5", "X5 Max", "T5", "Y6", "Shoot 1",
    "Mix", "BL5000", "BL7000", "S60", "S30", "Mix 2", "N10", "S70", "S80", "X50", "S90", "S55", "N20", "Y8", "S40",
    "S95 Pro", "N30", "S58 Pro", "X95", "S88 Pro", "S96 Pro", "N40 Pro", "S97 Pro", "S86", "X96 Pro", "S98", "V20",
    "S89 Pro", "N50", "V30", "S100", "S110", "Blade10", "V Max", "S200", "Fire 6",
};

// blackview: 44 models.
constexpr string_view BLACKVIEW[] = {
    "BV5000", "BV6000", "BV7000", "A7", "BV9000", "BV9000 Pro", "A20", "S8", "BV9500", "BV6800 Pro", "A30",
    "BV9600 Pro", "BV5500", "A60", "BV9700 Pro", "BV6300 Pro", "BV9800", "BV9900", "A80", "BV5100", "BV6600",
    "BV9900 Pro", "A80 Pro", "BL6000 Pro", "BV4900", "A100", "BV8800", "BV6200", "A55", "BV9200", "BV7100", "A85",
    "BV5300 Pro", "BL8800", "A95", "A96", "BV8900", "BV9300", "Shark 8", "BV6200 Pro", "BL9000", "Hero 10",
    "A200 Pro", "BV7300",
};

// oukitel: 40 models.
constexpr string_view OUKITEL[] = {
    "K3", "K6000 Pro", "K10000", "U7 Plus", "U11 Plus", "K10", "WP1", "U18", "C11 Pro", "WP2", "K12", "C12", "Y4800",
    "WP5", "C15 Pro", "K9", "WP5 Pro", "C17 Pro", "WP6", "K15 Plus", "WP7", "C18 Pro", "WP8 Pro", "C19", "C21",
    "WP10", "WP12", "WP15", "C22", "WP13", "C25", "WP16", "WP17", "WP18", "WP19", "WP20", "C31", "WP21", "WP22",
    "WP30 Pro",
};

// ulefone: 53 models.
constexpr string_view ULEFONE[] = {
    "Be One", "Be Touch", "Paris", "Power", "Metal", "Future", "Armor", "Gemini", "Power 2", "Armor 2", "Mix", "T1",
    "Power 3", "Armor 3", "S9 Pro", "Armor 5", "Note 7", "Armor 6", "Power 5", "Armor X", "Armor 3W", "Note 7P",
    "Armor X3", "Armor 7", "Note 8P", "Armor 9", "Note 9P", "Armor X7", "Armor 8", "Note 10", "Armor 10 5G",
    "Armor 11 5G", "Note 12P", "Armor X9", "Power Armor 13", "Armor 12 5G", "Power Armor 14", "Note 13P", "Armor X10",
    "Power Armor 18T", "Note 14", "Armor 15", "Note 16 Pro", "Armor 17 Pro", "Armor 21", "Armor 22", "Power Armor 19",
    "Note 18 Ultra", "Armor 24", "Armor 25T", "Armor 26 Ultra", "Armor X31 Pro", "Armor 28 Ultra",
};

// sharp: 40 models.
constexpr string_view SHARP[] = {
    "J-SH04", "Aquos Crystal", "Aquos Xx", "Aquos Xx2", "Aquos Zeta", "Aquos Xx3", "Aquos Serie", "Aquos R",
    "Aquos S2", "Aquos Sense", "Aquos S3", "Aquos R2", "Aquos D10", "Aquos Sense2", "Aquos R2 Compact", "Aquos Zero",
    "Aquos Sense3", "Aquos R3", "Aquos Zero2", "Aquos Sense4", "Aquos R5G", "Aquos Sense5G", "Aquos Zero5G Basic",
    "Aquos R6", "Aquos Sense6", "Aquos Wish", "Aquos Sense6s", "Aquos R7", "Aquos Wish2", "Aquos Sense7",
    "Aquos Sense7 Plus", "Aquos R8", "Aquos R8 Pro", "Aquos Wish3", "Aquos Sense8", "Aquos R9", "Aquos R9 Pro",
    "Aquos Wish4", "Aquos Sense9", "Aquos R10",
};

// razer: 2 models.
constexpr string_view RAZER[] = {
    "Razer Phone", "Razer Phone 2",
};

// essential: 1 models.
constexpr string_view ESSENTIAL[] = {
    "Essential Phone PH-1",
};

// palm: 14 models.
constexpr string_view PALM[] = {
    "Palm Treo 600", "Palm Treo 650", "Palm Treo 700w", "Palm Treo 700p", "Palm Treo 680", "Palm Treo 750",
    "Palm Centro", "Palm Treo Pro", "Palm Pre", "Palm Pixi", "Palm Pre Plus", "Palm Pixi Plus", "Palm Pre 2",
    "Palm Phone",
};

// fairphone: 7 models.
constexpr string_view FAIRPHONE[] = {
    "Fairphone 1", "Fairphone 2", "Fairphone 3", "Fairphone 3+", "Fairphone 4", "Fairphone 5", "Fairphone (Gen. 6)",
};

// microsoft: 15 models.
constexpr string_view MICROSOFT[] = {
    "Lumia 535", "Lumia 435", "Lumia 532", "Lumia 640", "Lumia 640 XL", "Lumia 540", "Lumia 430", "Lumia 950",
    "Lumia 950 XL", "Lumia 550", "Lumia 650", "Kin One", "Kin Two", "Surface Duo", "Surface Duo 2",
};

// panasonic: 44 models.
constexpr string_view PANASONIC[] = {
    "Panasonic Eluga KX", "Panasonic Eluga", "Panasonic Eluga Power", "Panasonic Eluga DL1", "Panasonic Eluga S",
    "Panasonic Eluga I", "Panasonic Eluga U", "Panasonic Eluga A", "Panasonic Eluga L", "Panasonic Eluga Switch",
    "Panasonic Eluga Icon", "Panasonic Eluga Turbo", "Panasonic Eluga Mark", "Panasonic Eluga Arc",
    "Panasonic Eluga Note", "Panasonic Eluga Z", "Panasonic Eluga L2", "Panasonic Eluga I2", "Panasonic Eluga I3",
    "Panasonic Eluga U2", "Panasonic Eluga A2", "Panasonic Eluga Arc 2", "Panasonic Eluga Mark 2",
    "Panasonic Eluga Tapp", "Panasonic Eluga Prim", "Panasonic Eluga Pulse", "Panasonic Eluga Pulse X",
    "Panasonic Eluga Ray", "Panasonic Eluga Ray X", "Panasonic Eluga Ray Max", "Panasonic Eluga I3 Mega",
    "Panasonic Eluga I2 Activ", "Panasonic Eluga C", "Panasonic Eluga I4", "Panasonic Eluga I5",
    "Panasonic Eluga Ray 500", "Panasonic Eluga Ray 700", "Panasonic Eluga I7", "Panasonic Eluga I9",
    "Panasonic Eluga X1", "Panasonic Eluga X1 Pro", "Panasonic Eluga Z1", "Panasonic Eluga Z1 Pro",
    "Panasonic Eluga Ray 810",
};

// Joins each brand key to its list above. An array turns into a span that carries its own length,
// so {"razer", RAZER} holds 2 models, and adding a name to a list needs no change here. A new
// brand does need a row, since its list cannot be reached from outside without one. Keys are in
// lower case and must be spelled exactly as in ALIASES; the compiler does not compare the two. A
// model name does not identify its brand: "Galaxy Nexus" stands under both samsung and google, and
// "Nexus 6" under both google and motorola.
constexpr WorldBrand BRANDS[] = {
    {"apple", APPLE}, {"samsung", SAMSUNG}, {"xiaomi", XIAOMI}, {"redmi", REDMI}, {"poco", POCO}, {"oppo", OPPO},
    {"vivo", VIVO}, {"iqoo", IQOO}, {"oneplus", ONEPLUS}, {"google", GOOGLE}, {"huawei", HUAWEI}, {"honor", HONOR},
    {"realme", REALME}, {"nothing", NOTHING}, {"sony", SONY}, {"motorola", MOTOROLA}, {"nokia", NOKIA},
    {"tecno", TECNO}, {"infinix", INFINIX}, {"itel", ITEL}, {"asus", ASUS}, {"zte", ZTE}, {"lenovo", LENOVO},
    {"meizu", MEIZU}, {"htc", HTC}, {"lg", LG}, {"blackberry", BLACKBERRY}, {"tcl", TCL}, {"alcatel", ALCATEL},
    {"lava", LAVA}, {"micromax", MICROMAX}, {"gionee", GIONEE}, {"cat", CAT}, {"doogee", DOOGEE},
    {"blackview", BLACKVIEW}, {"oukitel", OUKITEL}, {"ulefone", ULEFONE}, {"sharp", SHARP}, {"razer", RAZER},
    {"essential", ESSENTIAL}, {"palm", PALM}, {"fairphone", FAIRPHONE}, {"microsoft", MICROSOFT},
    {"panasonic", PANASONIC},
};

// Maps a typed word to a key of BRANDS, many words to one key: "iphone" and "apple" both lead to
// apple, "rog" and "zenfone" to asus. Each brand key is also listed as a word for itself, so a new
// brand needs at least that row here. The words are in lower case, and "red magic" is the one
// entry with a space. They have to be compared as whole words, because short ones occur inside
// other brands: "mi" is part of "redmi" and "micromax", and "cat" is part of "alcatel".
constexpr BrandAlias ALIASES[] = {
    {"iphone", "apple"}, {"apple", "apple"}, {"galaxy", "samsung"}, {"samsung", "samsung"}, {"xiaomi", "xiaomi"},
    {"mi", "xiaomi"}, {"redmi", "redmi"}, {"poco", "poco"}, {"pocophone", "poco"}, {"oppo", "oppo"}, {"vivo", "vivo"},
    {"iqoo", "iqoo"}, {"oneplus", "oneplus"}, {"google", "google"}, {"pixel", "google"}, {"huawei", "huawei"},
    {"honor", "honor"}, {"realme", "realme"}, {"nothing", "nothing"}, {"sony", "sony"}, {"xperia", "sony"},
    {"motorola", "motorola"}, {"moto", "motorola"}, {"nokia", "nokia"}, {"tecno", "tecno"}, {"infinix", "infinix"},
    {"itel", "itel"}, {"asus", "asus"}, {"rog", "asus"}, {"zenfone", "asus"}, {"zte", "zte"}, {"nubia", "zte"},
    {"red magic", "zte"}, {"lenovo", "lenovo"}, {"legion", "lenovo"}, {"meizu", "meizu"}, {"htc", "htc"},
    {"lg", "lg"}, {"blackberry", "blackberry"}, {"bb", "blackberry"}, {"tcl", "tcl"}, {"alcatel", "alcatel"},
    {"lava", "lava"}, {"micromax", "micromax"}, {"gionee", "gionee"}, {"cat", "cat"}, {"caterpillar", "cat"},
    {"doogee", "doogee"}, {"blackview", "blackview"}, {"oukitel", "oukitel"}, {"ulefone", "ulefone"},
    {"sharp", "sharp"}, {"aquos", "sharp"}, {"razer", "razer"}, {"essential", "essential"},
    {"microsoft", "microsoft"}, {"lumia", "microsoft"}, {"surface", "microsoft"}, {"panasonic", "panasonic"},
    {"eluga", "panasonic"}, {"palm", "palm"}, {"treo", "palm"}, {"webos", "palm"}, {"fairphone", "fairphone"},
};

}  // namespace

// The tables above are private to this source file, and this span is how the rest of the program
// reaches the brands. It holds only a pointer and a length, which stays valid because BRANDS lives
// as long as the program. With constinit the value is set at compile time, so code that runs
// during another file's static initialisation can already read it. A const at namespace scope
// would normally be visible in this file only; the extern declaration in stock.h gives it external
// linkage, so that header must stay included here.
constinit const std::span<const WorldBrand> WORLD_MODELS{BRANDS};
// Built the same way as WORLD_MODELS: the length is taken from the array, so a row added to
// ALIASES is seen by every reader after a rebuild, with no count to update. Readers get the rows
// in the order written, "iphone" first. The key of a row found here is then to be looked up among
// the keys of WORLD_MODELS, as this table holds no models itself.
constinit const std::span<const BrandAlias> WORLD_BRAND_ALIASES{ALIASES};

}  // namespace cv
