#include "feedback/ConnectionNotice.h"

namespace lumapad {

ConnectionWatchStep watchConnection(ConnectionWatch watch, ConnectionLampState lamp) {
    using W = ConnectionWatch;
    switch (lamp) {
        case ConnectionLampState::ok:
            return {W::up, watch == W::down ? ConnectionNotice::restored : ConnectionNotice::none};
        case ConnectionLampState::error:
            if (watch == W::up) {
                return {W::failingOnce, ConnectionNotice::none};
            }
            if (watch == W::failingOnce) {
                return {W::down, ConnectionNotice::lost};
            }
            return {watch, ConnectionNotice::none};
        case ConnectionLampState::warning:
            return {watch == W::failingOnce ? W::up : watch, ConnectionNotice::none};
    }
    return {watch, ConnectionNotice::none};
}

}  // namespace lumapad
