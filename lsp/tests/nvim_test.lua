-- Neovim as zorvel-lsp's client: opens a program with mistakes through the
-- shipped snippet and reads the diagnostics, a hover and a completion list.
-- Writes "ok" to $ZORVEL_RESULT, or what failed.
local failures = {}
local function expect(ok, what)
  if not ok then table.insert(failures, what) end
end
local function finish()
  local f = io.open(os.getenv('ZORVEL_RESULT'), 'w')
  f:write(#failures == 0 and 'ok' or table.concat(failures, '\n'))
  f:close()
  vim.cmd('qall!')
end

local ok, err = pcall(function()
  vim.g.zorvel_lsp_path = os.getenv('ZORVEL_LSP')
  vim.g.zorvel_disabled_warnings = { 'comment' }
  -- Loaded twice, as by an installed copy and the user's own: one server.
  dofile(os.getenv('ZORVEL_SNIPPET'))
  dofile(os.getenv('ZORVEL_SNIPPET'))
  vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('ZORVEL_SOURCE')))
  expect(vim.bo.filetype == 'zorvel', 'filetype: ' .. vim.bo.filetype)

  local diagnostics = {}
  vim.wait(20000, function()
    diagnostics = vim.diagnostic.get(0)
    return #diagnostics >= 2
  end, 50)
  table.sort(diagnostics, function(a, b) return a.lnum < b.lnum end)
  local shown = {}
  for _, d in ipairs(diagnostics) do
    table.insert(shown, string.format('%d:%d-%d %d %s %s %s', d.lnum, d.col, d.end_col, d.severity,
      d.source, d.code or '-', d.message))
  end
  local wanted = {
    "1:0-6 2 zorvel unknown-word 'clrsrc' starts no statement and is skipped; did you mean 'clrscr'?",
    "2:0-6 1 zorvel - Unable to build (gotoxy) statement: found the integer '4' where ',' belongs",
  }
  expect(vim.deep_equal(shown, wanted), 'diagnostics:\n' .. table.concat(shown, '\n'))
  expect(vim.bo.omnifunc == 'v:lua.vim.lsp.omnifunc', 'omnifunc: ' .. vim.bo.omnifunc)
  expect(#vim.lsp.get_active_clients() == 1, 'clients: ' .. #vim.lsp.get_active_clients())

  local function request(method, line, character)
    local params = { textDocument = vim.lsp.util.make_text_document_params(),
                     position = { line = line, character = character } }
    local replies = vim.lsp.buf_request_sync(0, method, params, 10000) or {}
    for _, reply in pairs(replies) do return reply.result end
  end
  local hover = request('textDocument/hover', 3, 2)
  expect(hover and hover.contents.value:find('nputs("string")', 1, true),
    'hover: ' .. vim.inspect(hover))
  local items = request('textDocument/completion', 4, 0) or {}
  local labels = {}
  for _, item in ipairs(items.items or items) do table.insert(labels, item.label) end
  expect(vim.deep_equal(labels, { 'main', 'clrscr', 'nputs', 'gotoxy', 'settextstyle' }),
    'completion: ' .. vim.inspect(labels))
end)
expect(ok, 'error: ' .. tostring(err))
finish()
