-- c
local t = [==[ long ]] ]==] --[[ c
]] a ~= b .. "x"
