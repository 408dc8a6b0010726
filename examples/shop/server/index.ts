import express from "express";
import { requireSession } from "./middleware/auth";
import { ordersRouter } from "./routes/orders";

const app = express();
app.use(express.json());

app.get("/health", (_req, res) => {
  res.json({ ok: true });
});

app.use("/api/orders", requireSession, ordersRouter);

app.listen(3000);
