" ftplugin/zorvel.vim in vim itself, as a user meets it: a .zv file opened
" with filetype plugins on, nothing else set. :make must run zorvel-check
" (not plain make) and fill the quickfix list, and a tab typed in insert mode
" must become blanks, in the .zv buffer only.

function s:Entries() abort
  return map(getqflist(), 'printf("%s:%d:%d:%s: %s", bufname(v:val.bufnr), v:val.lnum,'
        \ . ' v:val.col, v:val.type, v:val.text)')
endfunction

" The source of make_test.vim's prog.zv, which the stand-in knows; the
" patterns of its errors and warnings hold for the real zorvel-check too
" (make_test.vim checks the notes, entries of type I).
let s:source = ['main("Demo")', 'nptus("x")', 'clrscr() ?',
      \ 'clrscr(); abcdefghijklmnopqrstuvwxyzABCD', 'nputs(12);', 'gotoxy(300,2);']
" An error's text is zorvel's, and any cause follows it after a colon.
let s:cause = '\(: .*\)\?$'
let s:patterns = ['^prog\.zv:2:1:W: .*''nptus''.*''nputs''',
      \ '^prog\.zv:3:10:E: Unknow Symbol' . s:cause, '^prog\.zv:4:11:E: Token too long' . s:cause,
      \ '^prog\.zv:5:1:E: Unable to build (nputs) statement' . s:cause,
      \ '^prog\.zv:6:1:E: Cursor position out of range' . s:cause,
      \ '^prog\.zv:6:1:E: Compiler Error' . s:cause]

function s:CheckMake() abort
  call writefile(s:source, 'prog.zv')
  if $ZORVEL_CHECK_MODE ==# 'stand-in'
    call delete($ZORVEL_STAND_IN_LOG)
  endif
  edit prog.zv
  call assert_equal('zorvel', &filetype)
  call assert_equal('zorvel', get(b:, 'current_compiler', ''))
  silent make!
  let entries = filter(s:Entries(), 'v:val !~# ''^[^:]*:[0-9]*:[0-9]*:I: ''')
  call assert_equal(len(s:patterns), len(entries), string(entries))
  for index in range(min([len(s:patterns), len(entries)]))
    call assert_match(s:patterns[index], entries[index])
  endfor
  if $ZORVEL_CHECK_MODE ==# 'stand-in'
    call assert_equal(['--brief', 'prog.zv'], readfile($ZORVEL_STAND_IN_LOG))
  endif
  bwipeout!
endfunction

function s:CheckTab() abort
  enew!
  setfiletype zorvel
  execute "normal! i\<Tab>x"
  call assert_equal(repeat(' ', &tabstop) . 'x', getline(1))
  " Another filetype in the same buffer takes the settings back.
  setlocal filetype=text
  call assert_equal(0, &l:expandtab)
  call assert_equal('make', &l:makeprg ==# '' ? &makeprg : &l:makeprg)
  bwipeout!
endfunction

try
  call s:CheckMake()
  call s:CheckTab()
catch
  call add(v:errors, v:throwpoint . ': ' . v:exception)
endtry
call writefile(empty(v:errors) ? ['ok'] : v:errors, $ZORVEL_RESULT)
qall!
