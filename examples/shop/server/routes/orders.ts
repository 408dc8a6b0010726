import { Router } from "express";
import { z } from "zod";
import { sendReceipt } from "../mail/receipts";
import { chargeCard } from "../clients/payment-client";
import { findOrder, listOrders, saveOrder } from "../repositories/order-repository";

export const ordersRouter = Router();

const CreateOrder = z.object({
  productId: z.string().uuid(),
  quantity: z.number().int().min(1).max(99),
  note: z.string().max(280).optional(),
});

ordersRouter.get("/", async (_req, res) => {
  res.json(await listOrders());
});

ordersRouter.get("/:orderId", async (req, res) => {
  const order = await findOrder(req.params.orderId);
  if (!order) {
    res.status(404).end();
    return;
  }
  res.json(order);
});

ordersRouter.post("/", async (req, res) => {
  const input = CreateOrder.parse(req.body);
  const order = await saveOrder(input);
  await chargeCard(order.id, input.quantity);
  await sendReceipt(order.id);
  res.status(201).json(order);
});
