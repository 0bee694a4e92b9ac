// The tempo of a Set Tempo event, in whole beats a minute.
#include "sequencer/tempo_of.h"

int16_t tempo_bpm_for(int32_t us_per_quarter) {
    if (us_per_quarter == 0) return 0;
    const int32_t bpm = 60000000 / us_per_quarter;
    return bpm < 32768 ? static_cast<int16_t>(bpm) : 0;
}
