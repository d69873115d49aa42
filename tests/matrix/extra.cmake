# The matrix runs thousands of trials on the virtual clock: half a minute natively. The slow
# builds try a sample of the positions (KESTRUNE_MATRIX_STRIDE, set by their test presets); a
# loaded machine gets room all the same.
kestrune_case_properties(PROPERTIES TIMEOUT 1800 COST 20)
