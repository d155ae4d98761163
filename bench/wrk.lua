-- The one script every wrk run of the benchmark uses. Without arguments it
-- repeats the URL it was given; with arguments it walks a list:
--   -- paths <file>          GET each path of the file in turn (cycling)
--   -- sell <file>           POST /api/sales of each phone id of the file,
--                           one per request
-- With WRK_STOP_AFTER=<n> in the environment the thread stops after n
-- answers and prints "BENCH-STOP", on which the runner interrupts wrk (whose
-- main thread otherwise sleeps out the whole -d). wrk hands answers to the
-- script only when it defines response(), so plain runs do not.
-- Every request carries the Accept-Encoding that Chromium sends, so each run
-- measures the answers as the browser gets them (compressed when the program
-- compresses); wrk counts the bytes on the wire and decodes nothing.
-- At the end it prints one line, "BENCH-JSON {...}", with the latency
-- percentiles in microseconds, requests per second and the errors.

local mode = nil
local list = {}
local next_item = 1
local limit = tonumber(os.getenv("WRK_STOP_AFTER") or "")
local answers = 0
local BROWSER_ACCEPT_ENCODING = "gzip, deflate, br, zstd"
wrk.headers["Accept-Encoding"] = BROWSER_ACCEPT_ENCODING

local function read_lines(path)
  local out = {}
  for line in io.lines(path) do
    if line ~= "" then out[#out + 1] = line end
  end
  return out
end

function init(args)
  mode = args[1]
  if mode == "paths" or mode == "sell" then
    list = read_lines(args[2])
    if #list == 0 then
      io.stderr:write("wrk.lua: " .. args[2] .. " is empty\n")
      os.exit(2)
    end
  end
end

function request()
  if mode == "paths" then
    local path = list[next_item]
    next_item = next_item % #list + 1
    return wrk.format("GET", path, {["Accept-Encoding"] = BROWSER_ACCEPT_ENCODING})
  elseif mode == "sell" then
    -- Every sale needs a phone nobody sold yet; past the end of the list the
    -- last id repeats (and is refused), which the count below never reaches.
    local id = list[math.min(next_item, #list)]
    next_item = next_item + 1
    return wrk.format("POST", "/api/sales",
                      {["Content-Type"] = "application/json", ["Accept-Encoding"] = BROWSER_ACCEPT_ENCODING},
                      '{"phone_ids":[' .. id .. ']}')
  end
  return wrk.request()
end

if limit then
  function response(status, headers, body)
    answers = answers + 1
    if answers == limit then
      io.write("BENCH-STOP\n")
      io.flush()
      wrk.thread:stop()
    end
  end
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    'BENCH-JSON {"requests":%d,"duration_us":%d,"bytes":%d,"p50_us":%d,"p95_us":%d,"p99_us":%d,' ..
    '"mean_us":%.1f,"max_us":%d,"errors":{"connect":%d,"read":%d,"write":%d,"status":%d,"timeout":%d}}\n',
    summary.requests, summary.duration, summary.bytes,
    latency:percentile(50), latency:percentile(95), latency:percentile(99),
    latency.mean, latency.max, e.connect, e.read, e.write, e.status, e.timeout))
end
