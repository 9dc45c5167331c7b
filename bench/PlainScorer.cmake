# The plain-loop node score: the benchmarks' floor and the tests' oracle for
# NodeScorer::Bound. Included by tests/ and bench/; the first defines it.
include_guard(GLOBAL)

add_library(fieldpot_plain_scorer STATIC ${CMAKE_CURRENT_LIST_DIR}/PlainScorer.cpp)
target_link_libraries(fieldpot_plain_scorer PUBLIC fieldpot::fieldpot fieldpot::search)
fieldpot_warnings(fieldpot_plain_scorer)
