/** The page the loopback server shows the browser once Google has redirected back. */
export const SIGN_IN_SUCCESS_HTML = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Tabrelle — Authentication Successful</title>
<style>
  html, body { height: 100%; margin: 0; }
  body {
    display: flex; align-items: center; justify-content: center;
    background: radial-gradient(circle at top, #1a1a1a, #0a0a0a);
    color: #e4e4e4; font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif;
  }
  .card {
    text-align: center; padding: 40px 48px; border-radius: 16px;
    background: rgba(255, 255, 255, 0.04); border: 1px solid rgba(255, 255, 255, 0.08);
    backdrop-filter: blur(8px);
  }
  .check {
    width: 56px; height: 56px; margin: 0 auto 20px; border-radius: 50%;
    background: #2563eb; color: #fff; font-size: 30px; line-height: 56px;
  }
  h1 { font-size: 20px; margin: 0 0 8px; }
  p { margin: 0; color: #9b9b9b; font-size: 14px; }
</style>
</head>
<body>
<div class="card">
  <div class="check">&#10003;</div>
  <h1>Signed in to Tabrelle</h1>
  <p>You can close this window and return to the app.</p>
</div>
<script>setTimeout(function () { window.close(); }, 2000);</script>
</body>
</html>`;
