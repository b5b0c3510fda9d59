// Keeps `total` calls in flight at once, each naming its own path, and counts what came
// back: calls never answered, answers that were another call's ("crossed"), and callback
// ids handed out while a call with the same id was still waiting ("reused"). The callback
// table is watched as any page script could watch it.
async function limitsInflight(kind, total) {
  const I = window.__CASEMENT_INTERNALS__;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const callbacks = I.callbacks;
  let reused = 0;
  const set = callbacks.set;
  callbacks.set = function (id, fn) {
    if (callbacks.has(id)) reused++;
    return set.call(callbacks, id, fn);
  };
  // One call first: on a page that blocks the scheme, it moves the bridge to the message
  // transport before the run starts.
  await I.invoke('plugin:window|title').catch(() => null);
  const run = Number(new URLSearchParams(location.search).get('run') || '1');
  const started = performance.now();
  let answered = 0, crossed = 0, failed = 0;
  const calls = [];
  for (let i = 0; i < total; i++) {
    const path = '/inflight/' + run + '/' + i;
    calls.push(I.invoke('plugin:path|normalize', {path}).then((value) => {
      answered++;
      if (value !== path) crossed++;
    }, () => { answered++; failed++; }));
  }
  // Every call is answered long before this, or never.
  await Promise.race([Promise.all(calls), sleep(240000)]);
  const seconds = (performance.now() - started) / 1000;
  const title = await e2e.settle(I.invoke('plugin:window|title'));
  await e2e.report('limits-inflight-' + kind, {
    run, total, unanswered: total - answered, crossed, failed, reused, seconds, title,
    waiting: callbacks.size,
  });
  if (run === 1) location.search = '?run=2';
}
