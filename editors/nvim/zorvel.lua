-- ZorvelLang in Neovim (0.7 and later): the .zv files get the filetype
-- zorvel, and zorvel-lsp starts for them, once for all, to underline
-- mistakes as they are typed and to answer hover, completion, code actions
-- and formatting. Put this file in ~/.config/nvim/plugin/, or :luafile it
-- from init.vim. Settings, before it runs:
--   vim.g.zorvel_lsp_path = 'zorvel-lsp'            -- the server, found on PATH
--   vim.g.zorvel_disabled_warnings = {'scroll'}     -- zorvel-check's -Wno-KIND
--   vim.g.zorvel_werror = false                     -- warnings as errors
-- Loaded once, even when both an installed copy and one of the user's are
-- on the runtime path: a second would start a second server.
if vim.g.loaded_zorvel then return end
vim.g.loaded_zorvel = true

vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
  pattern = '*.zv',
  callback = function() vim.bo.filetype = 'zorvel' end,
})

local client_id = nil

local function config()
  return {
    name = 'zorvel-lsp',
    cmd = { vim.g.zorvel_lsp_path or 'zorvel-lsp' },
    root_dir = vim.loop.cwd(),
    init_options = {
      disabledWarnings = vim.g.zorvel_disabled_warnings or {},
      werror = vim.g.zorvel_werror or false,
    },
    -- K shows the hover, <C-x><C-o> completes.
    on_attach = function(_, bufnr)
      vim.bo[bufnr].omnifunc = 'v:lua.vim.lsp.omnifunc'
      vim.keymap.set('n', 'K', vim.lsp.buf.hover, { buffer = bufnr })
    end,
  }
end

vim.api.nvim_create_autocmd('FileType', {
  pattern = 'zorvel',
  callback = function(args)
    if vim.lsp.start then
      vim.lsp.start(config(), { bufnr = args.buf })
      return
    end
    -- Neovim 0.7: one client, attached to each buffer in turn.
    if client_id == nil or vim.lsp.get_client_by_id(client_id) == nil then
      client_id = vim.lsp.start_client(config())
    end
    if client_id then vim.lsp.buf_attach_client(args.buf, client_id) end
  end,
})
