// The table of the keyboard's commands: which keys the player takes, the key script's items,
// and the texts the status line and the help make of it.
#include "host/run/key_script.h"
#include "host/screens/commands.h"
#include "host/screens/key_mapping.h"
#include "machine/key_codes.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Asks two lookups about the same code, the yes-or-no is_player_key and player_key, which gives
// the table's entry, so that the two can't drift apart for the codes listed.
TEST(Commands, ThePlayerTakesItsOwnKeysAndTheProgramGetsTheRest) {
    struct key_case {
        uint16_t code;
        bool player;
        player_action action;
    };
    // Near misses stand beside the hits: '[' slows the song down but '{' goes to the program, and
    // '9' and '0' set the volume but '8' does not. Code 0 must find no entry either.
    const key_case cases[] = {
        {key_space, true, player_action::pause},
        {key_page_down, true, player_action::next_song},
        {key_page_up, true, player_action::previous_song},
        {key_f10, false, player_action::none},
        {key_f9, false, player_action::none},
        {key_tab, false, player_action::none},
        {key_left, false, player_action::none},
        {key_code_for_char('y'), false, player_action::none},
        {key_code_for_char('['), true, player_action::speed_down},
        {key_code_for_char(']'), true, player_action::speed_up},
        {key_code_for_char('-'), true, player_action::transpose_down},
        {key_code_for_char('='), true, player_action::transpose_up},
        {key_code_for_char('9'), true, player_action::volume_down},
        {key_code_for_char('0'), true, player_action::volume_up},
        {key_code_for_char('{'), false, player_action::none},
        {key_code_for_char('8'), false, player_action::none},
        {0, false, player_action::none},
    };
    for (const key_case& c : cases) {
        EXPECT_EQ(is_player_key(c.code), c.player) << std::hex << c.code;
        // A null entry means that the key is the program's. It is read as player_action::none
        // below, so one comparison covers both kinds of case.
        const command_key* key = player_key(c.code);
        EXPECT_EQ(key ? key->action : player_action::none, c.action) << std::hex << c.code;
    }
}

TEST(Commands, TheScriptsPlayerItemsAreTheTablesAndAreHandedToTheHost) {
    std::vector<key_script_item> items;
    std::string error;
    ASSERT_TRUE(parse_key_script("PgDn PgUp Pause Space F10", items, error)) << error;
    ASSERT_EQ(items.size(), 5u);
    // Pause and Space carry the same code, key_space; only the item's kind tells whether the host
    // or the program gets it.
    const uint16_t host_codes[] = {key_page_down, key_page_up, key_space};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].kind, key_script_item::host_key) << i;
        EXPECT_EQ(items[i].code, host_codes[i]) << i;
    }
    // Space and F10 are keys typed for the program.
    EXPECT_EQ(items[3].kind, key_script_item::key);
    EXPECT_EQ(items[3].code, key_space);
    EXPECT_EQ(items[4].kind, key_script_item::key);
    // The names come in an order of their own, not that of the script parsed above.
    EXPECT_EQ(command_script_names(), "Pause, PgUp and PgDn");
}

TEST(Commands, TheStatusLineAndTheHelpListEveryKeyOnce) {
    // The first flag chooses arrow signs over the words Left/Right and Up/Down; the second adds
    // the PgUp/PgDn entry.
    EXPECT_EQ(command_status_keys(true, false),
              U"F10 play/stop  ←/→ select  Tab mute  ↑/↓ fader  F1 about  F9 quit  Space pause");
    EXPECT_EQ(command_status_keys(false, true),
              U"F10 play/stop  Left/Right select  Tab mute  Up/Down fader  F1 about  F9 quit  "
              U"Space pause  PgUp/PgDn song");
    const std::string help = command_help(84);
    EXPECT_EQ(help, "Keys: F10 play/stop, Left/Right select a strip, Tab mute, Up/Down fader, F1 "
                    "about,\nF9 then y quit; the player's own: Space pause, PgUp/PgDn "
                    "previous/next song,\nCtrl+Left/Ctrl+Right back/forward 10 s, Home to the "
                    "song's start, [/] slower/faster,\n-/= transpose down/up, 9/0 volume "
                    "down/up.\n");
    // Measures each line without its newline, then starts after it: the first runs from 0 to 82,
    // the next starts at 83. Adding " F9" to the first would make 85, over the 84 asked for.
    for (size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 84u);
}

} // namespace
