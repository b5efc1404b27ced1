/*
 * Runs the rules for whole numbers, real numbers and non-empty text through a CLI11 parser, so
 * that the tests see the value stored and the message a user would get. parse() turns the parser's
 * exception into a string, empty on success, and the table compares that with what should be
 * accepted.
 */
#include "app/terminal/option_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses `args` with one option of each kind and gives the error, or empty.
std::string parse(std::vector<std::string> args, int64_t& whole, double& real, std::string& name) {
    CLI::App cli;
    // A transform may rewrite the text before CLI11 converts it, while a check can just accept or
    // refuse it; 010 has to be stored as 10.
    cli.add_option("--whole", whole)->transform(app::decimalInteger(1, 1000));
    cli.add_option("--real", real)->transform(app::decimalNumber(0.001, 3600.0));
    cli.add_option("--name", name)->check(app::nonEmptyValue());
    // The first entry stands for the program's name. The pointers after it borrow from args, which
    // outlives the parse.
    std::vector<const char*> argv{"tool"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    try {
        cli.parse(int(argv.size()), const_cast<char**>(argv.data()));
    } catch (const CLI::ParseError& e) {
        return e.what();
    }
    return {};
}

TEST(OptionValues, NumbersAreDecimalAndFinite) {
    struct Case {
        std::vector<std::string> args;
        bool accepted;
        int64_t whole;
        double real;
    };
    const Case cases[] = {
        {{"--whole", "010"}, true, 10, 0},  // a leading zero is not octal
        {{"--whole", "1000"}, true, 1000, 0},
        {{"--whole", "0x10"}, false, 0, 0},
        {{"--whole", "1001"}, false, 0, 0},
        {{"--whole", "-5"}, false, 0, 0},
        {{"--whole", "+5"}, false, 0, 0},
        {{"--whole", " 5"}, false, 0, 0},
        {{"--whole", "5k"}, false, 0, 0},
        {{"--whole", ""}, false, 0, 0},
        {{"--whole", "99999999999999999999999"}, false, 0, 0},
        {{"--real", "2.5"}, true, 0, 2.5},
        {{"--real", "0010.25"}, true, 0, 10.25},
        {{"--real", "3600"}, true, 0, 3600},
        {{"--real", "nan"}, false, 0, 0},
        {{"--real", "NaN"}, false, 0, 0},
        {{"--real", "-nan"}, false, 0, 0},
        {{"--real", "inf"}, false, 0, 0},
        {{"--real", "1e3"}, false, 0, 0},
        {{"--real", "0x1p3"}, false, 0, 0},
        {{"--real", "2."}, false, 0, 0},
        {{"--real", ".5"}, false, 0, 0},
        {{"--real", "0"}, false, 0, 0},
        {{"--real", "3600.5"}, false, 0, 0},
        {{"--real", ""}, false, 0, 0},
        {{"--name", ""}, false, 0, 0},
        {{"--name", "x"}, true, 0, 0},
    };
    for (const Case& c : cases) {
        // A case gives one option, so the other number has to keep this zero, as the table's
        // columns say.
        int64_t whole = 0;
        double real = 0;
        std::string name;
        const std::string error = parse(c.args, whole, real, name);
        EXPECT_EQ(error.empty(), c.accepted) << c.args[0] << " '" << c.args[1] << "': " << error;
        if (c.accepted) {
            EXPECT_EQ(whole, c.whole) << c.args[1];
            // Exact comparison holds because 2.5, 10.25 and 3600 have exact binary forms.
            EXPECT_EQ(real, c.real) << c.args[1];
        } else {
            // A refusal must fit on one line and name the option.
            EXPECT_EQ(error.find('\n'), std::string::npos);
            EXPECT_NE(error.find(c.args[0]), std::string::npos) << error;
        }
    }
}

}  // namespace
